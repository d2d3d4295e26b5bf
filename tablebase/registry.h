// The registry of Syzygy tables the engine may probe: entries by material, the hash from
// material key to entry, and its set-up from the compiled-in set and the SyzygyPath directories.
#pragma once

#include <atomic>
#include <cstdint>

// Material key: bits 0-3 count the men, ten 4-bit fields count each (colour, piece) kind,
// bits 48-63 spread the keys over the hash. Indexed by colour * 8 + piece type.
extern const uint64_t material_key_table[16];
constexpr uint64_t kBareKingsKey = 2;

constexpr int kTbPieceEntryCount = 650;  // pawnless names among the 1511 registrable ones
constexpr int kTbPawnEntryCount = 861;   // names with pawns
constexpr int kTbHashBits = 12;
constexpr int kTbHashSize = 1 << kTbHashBits;
constexpr int kTbMaxMen = 7;
constexpr int kTbMaxSymbols = 4096;  // symbol numbers are 12 bits
constexpr int kTbMaxCodeLength = 32;  // the bit reader refills 32 bits at a time

// Decoding record of one pair-compressed table (one side, one file). One allocation: this
// record followed by symbol_count bytes of symbol lengths. Pointers point into the file image.
struct TbPairDecoder {
    const uint8_t* block_index;    // 6 bytes per 2^index_bits positions: block number, offset
    const uint8_t* block_lengths;  // 16-bit values per block: values in the block minus one
    const uint8_t* blocks;         // first compressed block
    const uint8_t* code_offset;    // first symbol of each code length from min_code_length
    const uint8_t* symbol_length;  // values each symbol expands to, minus one
    const uint8_t* symbol_table;   // 3-byte symbol entries
    const uint8_t* data_end;       // end of the file image: nothing at or past it is read
    uint64_t table_size;           // positions in the table
    uint32_t block_count;          // entries of block_lengths
    uint32_t real_block_count;     // blocks stored in the blocks area
    uint32_t symbol_count;
    uint8_t block_bits;
    uint8_t index_bits;  // 0 marks a constant table
    uint8_t min_code_length;
    uint8_t max_code_length;
    uint8_t const_value[2];
    uint64_t code_base[kTbMaxCodeLength];  // base code of each length, left-aligned
};

// How one table side (and file, for pawn tables) lists and numbers its positions.
struct TbEncoding {
    TbPairDecoder* pairs;
    uint64_t factor[kTbMaxMen];
    uint8_t pieces[kTbMaxMen];      // piece codes: type in bits 0-2, table side in bit 3
    uint8_t group_size[kTbMaxMen];  // size of the group starting here, 0 elsewhere
};

// The head shared by both kinds of entry. Index [0] is the WDL table, [1] the DTZ table.
struct TbEntry {
    uint64_t key;
    const uint8_t* data[2];
    uint64_t mapping[2];  // mapped length, 0 for compiled-in data
    uint64_t length[2];   // bytes of the file image that may be read
    uint8_t ready[2];     // read with acquire, written with release ordering
    uint8_t men;
    uint8_t symmetric;
    uint8_t has_pawns;
    uint8_t has_dtz;
};

struct TbPieceEntry : TbEntry {
    uint8_t king_pair_encoding;
    TbEncoding wdl_enc[2];
    TbEncoding dtz_enc;
    const uint8_t* dtz_value_map;
    uint16_t dtz_map_start[4];
    uint16_t dtz_map_count[4];
    uint8_t dtz_flags;
};

struct TbPawnEntry : TbEntry {
    uint8_t pawns[2];  // leading side first
    TbEncoding wdl_enc[2][4];
    TbEncoding dtz_enc[4];
    const uint8_t* dtz_value_map;
    uint16_t dtz_map_start[4][4];
    uint16_t dtz_map_count[4][4];
    uint8_t dtz_flags[4];
};

struct TbHashSlot {
    uint64_t key;    // 0 = empty
    TbEntry* entry;  // null when empty or detached by a failed load (read atomically)
};

extern TbPieceEntry tb_piece_entries[kTbPieceEntryCount];
extern int32_t tb_piece_count;
extern TbPawnEntry tb_pawn_entries[kTbPawnEntryCount];
extern int32_t tb_pawn_count;
extern TbHashSlot tb_hash[kTbHashSize];
extern int32_t tb_wdl_count;
extern int32_t tb_dtz_count;
extern std::atomic<int32_t> tb_lock;
extern char* tb_path_copy;
extern const char** tb_dirs;
extern int32_t tb_dir_count;

// Largest man count of the registered tables; the front end stores tb_init's result here.
extern int32_t tb_largest;

// Rebuilds the registry: the compiled-in three- and four-man set always, and the five- to
// seven-man tables found in the directories of the path list (':' separated, ';' on Windows).
// An empty list or "<empty>" keeps the compiled-in set only and prints nothing; otherwise
// prints the "info string Found ..." line. Returns the largest men count. Main thread only,
// while no search runs.
int tb_init(const char* paths);
int tb_init_empty();
void tb_register(const char* name, int32_t* largest);
void tb_free_entry(TbEntry* entry);

// Hash slot of a material key, or null when none holds it.
TbHashSlot* tb_find_slot(uint64_t key);

// The table name of an entry ("KRPvKR"), written into name (at least 16 bytes).
void tb_table_name(const TbEntry* entry, char* name);

inline const TbPieceEntry* as_piece_entry(const TbEntry* e) { return static_cast<const TbPieceEntry*>(e); }
inline TbPieceEntry* as_piece_entry(TbEntry* e) { return static_cast<TbPieceEntry*>(e); }
inline const TbPawnEntry* as_pawn_entry(const TbEntry* e) { return static_cast<const TbPawnEntry*>(e); }
inline TbPawnEntry* as_pawn_entry(TbEntry* e) { return static_cast<TbPawnEntry*>(e); }
