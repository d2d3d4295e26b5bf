// Tablebase registry: material keys, the names that can be registered, the entry pools and
// the hash from material key to entry.
#include "tablebase/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tablebase/files.h"

namespace {

// Indexed by piece type minus one. The kings' entries are 0 and kings get no count field either,
// so two bare kings add up to exactly kBareKingsKey.
constexpr uint64_t white_spread[6] = {0x5ced, 0xe173, 0xd64d, 0xab88, 0x680b, 0};
constexpr uint64_t black_spread[6] = {0xf219, 0xbb14, 0x58df, 0xa15f, 0x7c94, 0};

// One man's share of a material key. Shares are simply added, so the key does not depend on the
// order of the men. Types 0 and 7 name no piece and add nothing.
constexpr uint64_t key_value(int index) {
    const int colour = index >> 3, type = index & 7;
    if (type < 1 || type > 6) return 0;
    uint64_t value = 1;
    // The 4-bit field for this kind: a white rook (type 4) counts at bit 20, a black one at bit
    // 40. At most five men of a kind are registered, so no field carries into the next.
    if (type < 6) value |= uint64_t(1) << (4 * (type + (colour ? 6 : 1)));
    // Sums of these values may overflow past bit 63; unsigned wrap-around drops the excess and
    // leaves the count fields below untouched.
    value |= (colour ? black_spread : white_spread)[type - 1] << 48;
    return value;
}

#ifdef _WIN32
constexpr char path_separator = ';';
#else
constexpr char path_separator = ':';
#endif

// Piece letters in the order names are written.
constexpr char piece_letters[5] = {'Q', 'R', 'B', 'N', 'P'};
constexpr int letter_type[5] = {5, 4, 3, 2, 1};

// The side strings of k letters, in name order: each string's letters never go back up the
// order. Writes them into strings (k + 1 bytes each) and returns their number.
int side_strings(int k, char strings[][6]) {
    // Counts up like an odometer whose digits never decrease from left to right. For k = 2 it
    // gives QQ, QR, QB, QN, QP, then RR. Five letters give 126 strings, the size of the caller's
    // arrays.
    int count = 0;
    int index[5] = {0, 0, 0, 0, 0};
    while (true) {
        for (int i = 0; i < k; i++) strings[count][i] = piece_letters[index[i]];
        strings[count][k] = '\0';
        count++;
        int i = k - 1;
        while (i >= 0 && index[i] == 4) i--;
        if (i < 0) return count;
        index[i]++;
        // The digits to the right restart at the raised digit, not at 0, so that no set of pieces
        // comes up twice: QP is followed by RR, not RQ.
        for (int j = i + 1; j < k; j++) index[j] = index[i];
    }
}

// Registers the group of names with a letters for white and b for black.
void register_group(int a, int b, int32_t* largest) {
    // Static buffers make this function non-reentrant.
    static char white[126][6], black[126][6];
    const int white_count = side_strings(a, white);
    const int black_count = b ? side_strings(b, black) : 1;
    if (!b) black[0][0] = '\0';
    for (int w = 0; w < white_count; w++) {
        // With equal counts the second side starts at w, so KQvKR is tried but KRvKQ is not;
        // tb_register enters the colour-swapped key itself.
        for (int k = (a == b ? w : 0); k < black_count; k++) {
            char name[16] = "K";
            std::strcat(std::strcat(std::strcat(name, white[w]), "vK"), black[k]);
            tb_register(name, largest);
        }
    }
}

void hash_insert(uint64_t key, TbEntry* entry) {
    // The key's top 12 bits pick the home slot, and collisions move on to the next slot, wrapping
    // at the end. Even all 1511 names need only 3002 of the 4096 slots, so a free one is found.
    int slot = int(key >> (64 - kTbHashBits));
    while (tb_hash[slot].entry) slot = (slot + 1) & (kTbHashSize - 1);
    tb_hash[slot].key = key;
    tb_hash[slot].entry = entry;
}

// Relies on the entry counts of the previous set-up, so it must run before they are reset. On the
// first call they are zero and the pointers null, which leaves nothing to free.
void release_registry() {
    for (int i = 0; i < tb_piece_count; i++) tb_free_entry(&tb_piece_entries[i]);
    for (int i = 0; i < tb_pawn_count; i++) tb_free_entry(&tb_pawn_entries[i]);
    std::free(tb_path_copy);
    std::free(tb_dirs);
    tb_path_copy = nullptr;
    tb_dirs = nullptr;
    tb_dir_count = 0;
}

// Splits the list at the separators into its non-empty directory names; false when the
// copy cannot be allocated (then no directory is used).
bool split_paths(const char* paths) {
    const size_t length = std::strlen(paths);
    tb_path_copy = static_cast<char*>(std::malloc(length + 1));
    // Names of one character are the worst case: "a:b:c" has length 5 and needs 5 / 2 + 1 = 3
    // pointers.
    tb_dirs = static_cast<const char**>(std::malloc(sizeof(const char*) * (length / 2 + 1)));
    if (!tb_path_copy || !tb_dirs) return false;
    std::memcpy(tb_path_copy, paths, length + 1);
    bool starts_piece = true;
    for (size_t i = 0; i < length; i++) {
        if (tb_path_copy[i] == path_separator) {
            tb_path_copy[i] = '\0';
            starts_piece = true;
        } else if (starts_piece) {
            // Points into the copy, which therefore has to live as long as the directory list.
            tb_dirs[tb_dir_count++] = tb_path_copy + i;
            starts_piece = false;
        }
    }
    return true;
}

}  // namespace

const uint64_t material_key_table[16] = {
    key_value(0),  key_value(1),  key_value(2),  key_value(3),  key_value(4),  key_value(5),
    key_value(6),  key_value(7),  key_value(8),  key_value(9),  key_value(10), key_value(11),
    key_value(12), key_value(13), key_value(14), key_value(15)};

TbPieceEntry tb_piece_entries[kTbPieceEntryCount];
int32_t tb_piece_count;
TbPawnEntry tb_pawn_entries[kTbPawnEntryCount];
int32_t tb_pawn_count;
TbHashSlot tb_hash[kTbHashSize];
int32_t tb_wdl_count;
int32_t tb_dtz_count;
std::atomic<int32_t> tb_lock;
char* tb_path_copy;
const char** tb_dirs;
int32_t tb_dir_count;
int32_t tb_largest = 0;

void tb_register(const char* name, int32_t* largest) {
    // A table without its WDL file is not registered at all, whereas a missing DTZ file only
    // clears has_dtz.
    if (!tb_file_exists(name, tb_suffixes[0])) return;
    int counters[16] = {};
    int side = 0;
    for (const char* c = name; *c; c++) {
        if (*c == 'v') side = 8;
        const char* types = "PNBRQK";
        const char* found = std::strchr(types, *c);
        // The order of the letters gives piece types 1 to 6, and the offset 8 selects black,
        // matching material_key_table. The 'v' is not among them and counts nothing.
        if (found && *c) counters[side + 1 + int(found - types)]++;
    }
    uint64_t key = 0, swapped = 0;
    int men = 0;
    for (int i = 0; i < 16; i++) {
        key += uint64_t(counters[i]) * material_key_table[i];
        // Flipping bit 3 of the index exchanges the colours. The two keys are equal only when both
        // sides have the same men, as in KRvKR.
        swapped += uint64_t(counters[i]) * material_key_table[i ^ 8];
        men += counters[i];
    }
    const bool has_pawns = counters[1] || counters[9];
    TbEntry* entry = has_pawns ? static_cast<TbEntry*>(&tb_pawn_entries[tb_pawn_count++])
                               : static_cast<TbEntry*>(&tb_piece_entries[tb_piece_count++]);
    entry->has_pawns = has_pawns;
    entry->key = key;
    entry->symmetric = key == swapped;
    entry->men = uint8_t(men);
    tb_wdl_count++;
    entry->has_dtz = tb_file_exists(name, tb_suffixes[1]);
    tb_dtz_count += entry->has_dtz;
    if (men > *largest) *largest = men;
    entry->ready[0] = entry->ready[1] = 0;
    if (has_pawns) {
        TbPawnEntry* pawn = as_pawn_entry(entry);
        pawn->pawns[0] = uint8_t(counters[1]);
        pawn->pawns[1] = uint8_t(counters[9]);
        // The leading side is the one with fewer pawns, but at least one; white leads on a tie.
        // KPPvKP gives {1, 2}, KRvKP gives {1, 0}.
        if (counters[9] && (!counters[1] || counters[1] > counters[9])) {
            pawn->pawns[0] = uint8_t(counters[9]);
            pawn->pawns[1] = uint8_t(counters[1]);
        }
    } else {
        int ones = 0;
        for (int i = 0; i < 16; i++) ones += counters[i] == 1;
        // The kings always account for two of the ones, so this holds when no other kind occurs
        // exactly once: true for KNNvK, false for KRvK with its three.
        as_piece_entry(entry)->king_pair_encoding = ones == 2;
    }
    hash_insert(key, entry);
    // One entry serves both colourings. A symmetric table has a single key and must not take a
    // second slot.
    if (swapped != key) hash_insert(swapped, entry);
}

// Frees only the table types that were loaded and clears their ready marks, so a repeated call
// does nothing.
void tb_free_entry(TbEntry* entry) {
    const int files = entry->has_pawns ? 4 : 1;
    for (int type = 0; type < 2; type++) {
        if (!entry->ready[type]) continue;
        if (entry->data[type]) tb_unmap_file(entry->data[type], entry->mapping[type]);
        for (int f = 0; f < files; f++) {
            if (type == 0) {
                for (int side = 0; side < 2; side++) {
                    TbEncoding* e = entry->has_pawns ? &as_pawn_entry(entry)->wdl_enc[side][f]
                                                     : &as_piece_entry(entry)->wdl_enc[side];
                    std::free(e->pairs);
                    e->pairs = nullptr;
                }
            } else {
                TbEncoding* e = entry->has_pawns ? &as_pawn_entry(entry)->dtz_enc[f] : &as_piece_entry(entry)->dtz_enc;
                std::free(e->pairs);
                e->pairs = nullptr;
            }
        }
        entry->ready[type] = 0;
    }
}

int tb_init(const char* paths) {
    // Has to come first: it walks the pools by the old counts and drops the old directory list
    // before split_paths builds a new one.
    release_registry();
    tb_lock.store(0);
    tb_dtz_count = tb_wdl_count = tb_pawn_count = tb_piece_count = 0;
    for (TbHashSlot& slot : tb_hash) slot = TbHashSlot{0, nullptr};
    int32_t largest = 0;
    // The directories first: the damage tests read even the three- and four-man files there.
    const bool directories = paths && *paths && std::strcmp(paths, "<empty>") != 0;
    if (directories && !split_paths(paths)) tb_dir_count = 0;
    // These three groups are the 35 names with three or four men.
    register_group(1, 0, &largest);
    register_group(1, 1, &largest);
    register_group(2, 0, &largest);
    if (!directories) return largest;
    static const int groups[8][2] = {{2, 1}, {3, 0}, {2, 2}, {3, 1}, {4, 0}, {5, 0}, {4, 1}, {3, 2}};
    for (const auto& group : groups) register_group(group[0], group[1], &largest);
    std::printf("info string Found %d WDL and %d DTZ tablebase files. Largest %d-men.\n", tb_wdl_count, tb_dtz_count,
                largest);
    std::fflush(stdout);
    return largest;
}

int tb_init_empty() { return tb_init(""); }

// Stops at key 0, not at a null entry, so a slot whose entry was detached still leads on to the
// keys stored behind it. The slot returned may hold a null entry.
TbHashSlot* tb_find_slot(uint64_t key) {
    int slot = int(key >> (64 - kTbHashBits));
    while (tb_hash[slot].key != key) {
        if (tb_hash[slot].key == 0) return nullptr;
        slot = (slot + 1) & (kTbHashSize - 1);
    }
    return &tb_hash[slot];
}

// Rebuilds the name from the key's count fields, with the shifts used in key_value. Kings have no
// field and are written outright. The entry keeps the key of the name as registered, so its first
// side comes first here too.
void tb_table_name(const TbEntry* entry, char* name) {
    int n = 0;
    for (int colour = 0; colour < 2; colour++) {
        if (colour) name[n++] = 'v';
        name[n++] = 'K';
        for (int i = 0; i < 5; i++) {
            const int type = letter_type[i];
            const int count = int((entry->key >> (4 * (type + (colour ? 6 : 1)))) & 15);
            for (int c = 0; c < count; c++) name[n++] = piece_letters[i];
        }
    }
    name[n] = '\0';
}
