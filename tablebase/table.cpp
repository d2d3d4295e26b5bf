// Loading a Syzygy table (header parsing, decoding records) and looking a position up in it
// (index, block walk, pair decompression, DTZ value maps).
//
// The loader trusts nothing in the file and checks at set-up everything the format ties
// together: every size and offset against the image's length; the pawn flag and the men count
// against the material; piece lists against the material, and orders that give every group its
// factor; symbol trees acyclic, with children inside the table and expansions that fit a byte;
// canonical codes that fill their tree and name only symbols of the table; stored values inside
// their range (WDL 0..4, DTZ inside the value map); block lengths that cover exactly the
// positions of their part; and block index entries that each name the block and offset where
// the middle of their span lies. What stays invisible is damage that keeps all of this: changed
// bits inside the compressed blocks, symbol entries, value maps or orders changed into other
// sound ones, or block lengths changed between two index entries with their total kept. A table
// that fails a check is treated like a wrong magic number.
//
// The lookup still checks the few values it takes from the file (block numbers, symbol numbers,
// WDL values, map positions) and fails on a side the file does not hold, so no probe reads
// outside its file or loops whatever the bytes.
#include "tablebase/table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/bitboard.h"
#include "tablebase/files.h"
#include "tablebase/index.h"

namespace {

constexpr uint32_t tb_magic[2] = {0x5D23E871, 0xA50C66D7};
constexpr uint8_t tb_dtz_map_select[5] = {1, 3, 0, 2, 0};
constexpr uint8_t tb_dtz_plies_flag[5] = {8, 0, 0, 0, 4};
constexpr uint8_t tb_two_sided_flag = 1;  // byte 4: a WDL file holds both sides to move
constexpr uint8_t tb_pawns_flag = 2;      // byte 4: the table has pawns (four files)
constexpr int tb_men_shift = 4;           // byte 4, bits 4-7: the number of men
constexpr uint32_t tb_wdl_values = 5;     // stored WDL values 0..4 (WDL -2..2)

// Builds the number byte by byte, so p needs no alignment and the host's byte order does not
// matter. The cast keeps the top byte from being shifted into an int's sign bit.
uint32_t read_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t read_be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
}

// A read position inside one file image; ok turns false at the first read past its end.
struct Cursor {
    const uint8_t* base;
    uint64_t length;
    // Stays at or below length, which keeps the subtraction in has() from wrapping.
    uint64_t at;
    bool ok;

    const uint8_t* here() const { return base + at; }
    // Compares n with what is left instead of forming at + n, which a huge size from the file
    // could overflow.
    bool has(uint64_t n) const { return ok && n <= length - at; }
    void skip(uint64_t n) {
        if (!has(n)) ok = false;
        else at += n;
    }
    // Aligns the offset within the image, not the address: at 13 with to = 2 moves to 14.
    void align(uint64_t to) {
        const uint64_t next = (at + to - 1) / to * to;
        if (next > length) ok = false;
        else at = next;
    }
};

// --- Encoding records --------------------------------------------------------------------

int expected_count(const TbEntry* entry, int code) {
    // Codes with type 0 or 7 expect no men, so a piece list that contains one fails the comparison
    // in pieces_match.
    const int type = code & 7, side = code >> 3;
    if (type == kKing) return 1;
    if (type < kPawn || type > kQueen) return 0;
    return int((entry->key >> (4 * (type + (side ? 6 : 1)))) & 15);
}

// The piece list must hold the table's material with each kind in one run; with the two-king
// encoding the kings come first (the pair index has no entry for touching kings); in pawn
// tables the leading pawns (lead_code) come first and a second pawn group right after them.
bool pieces_match(const TbEncoding* enc, const TbEntry* entry, int lead_code) {
    const int n = entry->men;
    int counts[16] = {};
    for (int i = 0; i < n; i++) {
        const int code = enc->pieces[i];
        if (i > 0 && code != enc->pieces[i - 1] && counts[code]) return false;
        counts[code]++;
    }
    for (int code = 0; code < 16; code++)
        if (counts[code] != expected_count(entry, code)) return false;
    if (!entry->has_pawns)
        return !as_piece_entry(entry)->king_pair_encoding || ((enc->pieces[0] & 7) == kKing && (enc->pieces[1] & 7) == kKing);
    const TbPawnEntry* pawn = as_pawn_entry(entry);
    if ((lead_code & 7) != kPawn || counts[lead_code] != pawn->pawns[0]) return false;
    for (int i = 0; i < pawn->pawns[0]; i++)
        if (enc->pieces[i] != lead_code) return false;
    if (pawn->pawns[1] && ((enc->pieces[pawn->pawns[0]] & 7) != kPawn || counts[enc->pieces[pawn->pawns[0]]] != pawn->pawns[1]))
        return false;
    return true;
}

// Fills pieces, group sizes and factors from one encoding block; returns the table size, or 0
// when an order names no step, so that a group would get no factor.
uint64_t tb_read_encoding(TbEncoding* enc, const TbEntry* entry, const uint8_t* block, int shift, int file) {
    const int n = entry->men;
    const TbPawnEntry* pawn = entry->has_pawns ? as_pawn_entry(entry) : nullptr;
    const bool second_group = pawn && pawn->pawns[1] > 0;
    const int m = second_group ? 1 : 0;
    for (int i = 0; i < kTbMaxMen; i++) {
        enc->pieces[i] = i < n ? uint8_t((block[1 + m + i] >> shift) & 15) : 0;
        enc->group_size[i] = 0;
        enc->factor[i] = 0;
    }
    const int order = (block[0] >> shift) & 15;
    const int order2 = second_group ? (block[1] >> shift) & 15 : 15;
    int k = pawn ? pawn->pawns[0] : as_piece_entry(entry)->king_pair_encoding ? 2 : 3;
    enc->group_size[0] = uint8_t(k);
    if (second_group) {
        enc->group_size[k] = pawn->pawns[1];
        k += pawn->pawns[1];
    }
    for (int i = k; i < n; i += enc->group_size[i]) {
        int run = 1;
        while (i + run < n && enc->pieces[i + run] == enc->pieces[i]) run++;
        enc->group_size[i] = uint8_t(run);
    }
    int free_squares = 64 - k;
    uint64_t f = 1;
    bool lead_placed = false, second_placed = !second_group;
    for (int j = 0; k < n || j == order || j == order2; j++) {
        if (j == order) {
            lead_placed = true;
            enc->factor[0] = f;
            f *= pawn ? tb_pawn_factor[enc->group_size[0] - 1][file]
                      : as_piece_entry(entry)->king_pair_encoding ? 462 : 31332;
        } else if (j == order2) {
            second_placed = true;
            enc->factor[enc->group_size[0]] = f;
            f *= tb_binomial[enc->group_size[enc->group_size[0]]][48 - enc->group_size[0]];
        } else {
            enc->factor[k] = f;
            f *= tb_binomial[enc->group_size[k]][free_squares];
            free_squares -= enc->group_size[k];
            k += enc->group_size[k];
        }
    }
    return lead_placed && second_placed ? f : 0;
}

// --- Pair headers ------------------------------------------------------------------------

enum : uint8_t { symbol_unseen = 0, symbol_in_progress = 1, symbol_done = 2 };

// Three bytes hold two 12-bit numbers. The bytes 23 61 45 (hex) give left 0x123 and right 0x456.
uint32_t symbol_left(const uint8_t* e) { return e[0] | uint32_t(e[1] & 15) << 8; }
uint32_t symbol_right(const uint8_t* e) { return uint32_t(e[1] >> 4) | uint32_t(e[2]) << 4; }
// In the right half this marks a symbol standing for one value, which is then in the left half.
// Symbol number 4095 can therefore not serve as a right child.
constexpr uint32_t leaf_marker = 0xFFF;

// Fills the symbol's length after its parts; false for a child outside the table, a cycle or
// an expansion longer than the 256 values a length byte counts.
bool tb_measure_symbol(TbPairDecoder* d, uint8_t* lengths, uint32_t s, uint8_t* state) {
    if (state[s] == symbol_done) return true;
    if (state[s] == symbol_in_progress) return false;
    state[s] = symbol_in_progress;
    const uint8_t* e = d->symbol_table + 3 * s;
    const uint32_t right = symbol_right(e);
    if (right == leaf_marker) {
        lengths[s] = 0;
    } else {
        const uint32_t left = symbol_left(e);
        if (left >= d->symbol_count || right >= d->symbol_count) return false;
        if (!tb_measure_symbol(d, lengths, left, state) || !tb_measure_symbol(d, lengths, right, state)) return false;
        const int length = lengths[left] + lengths[right] + 1;
        if (length > UINT8_MAX) return false;
        lengths[s] = uint8_t(length);
    }
    state[s] = symbol_done;
    return true;
}

// The canonical code of a pair header (first symbol number of each code length from the
// shortest, h lengths): the numbers never grow with the length, every length fills whole nodes
// of the code tree, the shortest length has a code, and no code names a symbol past the table.
bool codes_are_sound(const uint8_t* first, int min_len, int h, uint32_t symbols) {
    uint64_t base = 0;  // first code of the length, counted in codes of that length
    for (int i = h - 2; i >= 0; i--) {
        const uint32_t shorter = read_le16(first + 2 * i), longer = read_le16(first + 2 * (i + 1));
        if (shorter < longer || ((base + shorter - longer) & 1)) return false;
        base = (base + shorter - longer) / 2;
    }
    const uint64_t shortest_codes = uint64_t(1) << min_len;
    return base < shortest_codes && read_le16(first) + shortest_codes - base <= symbols;
}

// Every stored value (a leaf symbol's left field) lies below limit.
bool leaves_are_below(const TbPairDecoder* d, uint32_t limit) {
    for (uint32_t s = 0; s < d->symbol_count; s++) {
        const uint8_t* e = d->symbol_table + 3 * s;
        if (symbol_right(e) == leaf_marker && symbol_left(e) >= limit) return false;
    }
    return true;
}

// The block lengths of a part cover exactly its positions, and each block index entry names
// the block and the offset in it where the middle of the entry's span of positions lies (the
// last entry may name one of the extra blocks past the end). Blocks and index are read once.
bool blocks_match_index(const TbPairDecoder* d) {
    uint64_t total = 0;
    for (uint32_t b = 0; b < d->real_block_count; b++) total += read_le16(d->block_lengths + 2 * b) + 1u;
    if (total != d->table_size) return false;
    const uint64_t entries = (d->table_size + (uint64_t(1) << d->index_bits) - 1) >> d->index_bits;
    uint32_t block = 0;
    uint64_t block_start = 0;  // first position of `block`
    for (uint64_t m = 0; m < entries; m++) {
        const uint8_t* e = d->block_index + 6 * m;
        const uint32_t target = read_le32(e);
        const uint32_t offset = read_le16(e + 4);
        if (target < block || target >= d->block_count) return false;
        for (; block < target; block++) block_start += read_le16(d->block_lengths + 2 * block) + 1u;
        const uint64_t middle = (m << d->index_bits) + (uint64_t(1) << (d->index_bits - 1));
        if (offset > read_le16(d->block_lengths + 2 * block) || block_start + offset != middle) return false;
    }
    return true;
}

// Bytes that one table takes in each of the three data areas, remembered until all headers have
// been read, because the areas come after the last header.
struct PairSizes {
    uint64_t index_bytes, length_bytes, block_bytes;
};

// Parses one pair header at the cursor; null when it is damaged or cannot be allocated.
TbPairDecoder* tb_read_pair_header(Cursor* c, uint64_t table_size, PairSizes* sizes, uint8_t* flags, int type) {
    *sizes = PairSizes{0, 0, 0};
    if (!c->has(2)) return nullptr;
    const uint8_t* d = c->here();
    *flags = d[0];
    if (d[0] & 0x80) {
        if (type == kTbWdl && d[1] > 4) return nullptr;
        auto* record = static_cast<TbPairDecoder*>(std::calloc(1, sizeof(TbPairDecoder)));
        if (!record) return nullptr;
        record->const_value[0] = type == kTbWdl ? d[1] : 0;
        c->skip(2);
        return record;
    }
    if (!c->has(12)) return nullptr;
    const uint8_t block_bits = d[1], index_bits = d[2];
    const uint32_t real_blocks = read_le32(d + 4);
    const uint64_t block_count = uint64_t(real_blocks) + d[3];
    const int max_len = d[8], min_len = d[9];
    if (block_bits > 32 || index_bits < 1 || index_bits > 31 || min_len < 1 || max_len > kTbMaxCodeLength ||
        min_len > max_len)
        return nullptr;
    const int h = max_len - min_len + 1;
    if (!c->has(12 + 2 * uint64_t(h))) return nullptr;
    const uint32_t symbols = read_le16(d + 10 + 2 * h);
    if (symbols == 0 || symbols > kTbMaxSymbols || !c->has(12 + 2 * uint64_t(h) + 3 * uint64_t(symbols)) ||
        !codes_are_sound(d + 10, min_len, h, symbols))
        return nullptr;
    if (block_count > UINT32_MAX || real_blocks > (c->length >> block_bits)) return nullptr;

    auto* record = static_cast<TbPairDecoder*>(std::calloc(1, sizeof(TbPairDecoder) + symbols));
    if (!record) return nullptr;
    uint8_t* lengths = reinterpret_cast<uint8_t*>(record + 1);
    record->symbol_length = lengths;
    record->block_bits = block_bits;
    record->index_bits = index_bits;
    record->min_code_length = uint8_t(min_len);
    record->max_code_length = uint8_t(max_len);
    record->block_count = uint32_t(block_count);
    record->real_block_count = real_blocks;
    record->symbol_count = symbols;
    record->code_offset = d + 10;
    record->symbol_table = d + 12 + 2 * h;
    record->data_end = c->base + c->length;
    c->skip(12 + 2 * uint64_t(h) + 3 * uint64_t(symbols) + (symbols & 1));

    sizes->index_bytes = 6 * ((table_size + (uint64_t(1) << index_bits) - 1) >> index_bits);
    sizes->length_bytes = 2 * block_count;
    sizes->block_bytes = uint64_t(real_blocks) << block_bits;

    uint8_t state[kTbMaxSymbols] = {};
    for (uint32_t s = 0; s < symbols; s++) {
        if (!tb_measure_symbol(record, lengths, s, state)) {
            std::free(record);
            return nullptr;
        }
    }
    record->code_base[h - 1] = 0;
    for (int i = h - 2; i >= 0; i--)
        record->code_base[i] =
            (record->code_base[i + 1] + read_le16(d + 10 + 2 * i) - read_le16(d + 12 + 2 * i)) / 2;
    for (int i = 0; i < h; i++) record->code_base[i] <<= 64 - (min_len + i);
    return record;
}

// --- Loading -----------------------------------------------------------------------------

TbEncoding* wdl_encoding(TbEntry* e, int side, int file) {
    return e->has_pawns ? &as_pawn_entry(e)->wdl_enc[side][file] : &as_piece_entry(e)->wdl_enc[side];
}
TbEncoding* dtz_encoding(TbEntry* e, int file) {
    return e->has_pawns ? &as_pawn_entry(e)->dtz_enc[file] : &as_piece_entry(e)->dtz_enc;
}
uint8_t* dtz_flags(TbEntry* e, int file) {
    return e->has_pawns ? &as_pawn_entry(e)->dtz_flags[file] : &as_piece_entry(e)->dtz_flags;
}
uint16_t* dtz_map_start(TbEntry* e, int file) {
    return e->has_pawns ? as_pawn_entry(e)->dtz_map_start[file] : as_piece_entry(e)->dtz_map_start;
}
uint16_t* dtz_map_count(TbEntry* e, int file) {
    return e->has_pawns ? as_pawn_entry(e)->dtz_map_count[file] : as_piece_entry(e)->dtz_map_count;
}
const uint8_t** dtz_value_map(TbEntry* e) {
    return e->has_pawns ? &as_pawn_entry(e)->dtz_value_map : &as_piece_entry(e)->dtz_value_map;
}

// Stored DTZ values of one file are indexes into its value maps when it has them (below the
// longest map), else any 12-bit distance.
uint32_t value_limit(TbEntry* entry, int file) {
    if (!(*dtz_flags(entry, file) & 2)) return uint32_t(1) << 12;
    uint32_t longest = 0;
    for (int k = 0; k < 4; k++) longest = std::max<uint32_t>(longest, dtz_map_count(entry, file)[k]);
    return longest;
}

// Encoding records, pair headers, value maps and the three data areas of a table whose image
// is in place; false when the file is shorter than its header says or otherwise damaged.
bool parse_table(TbEntry* entry, int type, const uint8_t* image, uint64_t length) {
    Cursor c{image, length, 0, true};
    c.skip(5);
    if (!c.ok || bool(image[4] & tb_pawns_flag) != bool(entry->has_pawns) || image[4] >> tb_men_shift != entry->men)
        return false;
    const bool two_sided = type == kTbWdl && (image[4] & tb_two_sided_flag);
    const int sides = two_sided ? 2 : 1;
    const int files = entry->has_pawns ? 4 : 1;
    const bool second_group = entry->has_pawns && as_pawn_entry(entry)->pawns[1] > 0;
    const uint64_t block_length = entry->men + 1 + (second_group ? 1 : 0);
    TbEncoding* enc[4][2];
    uint64_t size[4][2];
    int lead_code = -1;
    for (int f = 0; f < files; f++) {
        if (!c.has(block_length)) return false;
        for (int side = 0; side < sides; side++) {
            enc[f][side] = type == kTbWdl ? wdl_encoding(entry, side, f) : dtz_encoding(entry, f);
            size[f][side] = tb_read_encoding(enc[f][side], entry, c.here(), 4 * side, f);
            if (lead_code < 0) lead_code = enc[f][side]->pieces[0];
            if (size[f][side] == 0 || !pieces_match(enc[f][side], entry, lead_code)) return false;
        }
        c.skip(block_length);
    }
    if (type == kTbWdl && !two_sided)
        for (int f = 0; f < files; f++) wdl_encoding(entry, 1, f)->pairs = nullptr;
    c.align(2);
    PairSizes sizes[4][2];
    for (int f = 0; f < files; f++)
        for (int side = 0; side < sides; side++) {
            uint8_t flags = 0;
            enc[f][side]->pairs = tb_read_pair_header(&c, size[f][side], &sizes[f][side], &flags, type);
            if (!enc[f][side]->pairs || !c.ok) return false;
            if (type == kTbDtz) *dtz_flags(entry, f) = flags;
        }
    if (type == kTbDtz) {
        const uint64_t map_start = c.at;
        *dtz_value_map(entry) = c.here();
        for (int f = 0; f < files; f++) {
            const uint8_t flags = *dtz_flags(entry, f);
            if (!(flags & 2)) continue;
            const bool wide = flags & 16;
            if (wide) c.align(2);
            for (int k = 0; k < 4; k++) {
                if (!c.has(wide ? 2 : 1)) return false;
                const uint16_t count = wide ? read_le16(c.here()) : c.here()[0];
                const uint64_t first = wide ? (c.at + 2 - map_start) / 2 : c.at + 1 - map_start;
                if (first > UINT16_MAX) return false;
                dtz_map_start(entry, f)[k] = uint16_t(first);
                dtz_map_count(entry, f)[k] = count;
                c.skip(wide ? 2 + 2 * uint64_t(count) : 1 + uint64_t(count));
            }
        }
        c.align(2);
    }
    for (int f = 0; f < files; f++)
        for (int side = 0; side < sides; side++) {
            enc[f][side]->pairs->block_index = c.here();
            c.skip(sizes[f][side].index_bytes);
        }
    for (int f = 0; f < files; f++)
        for (int side = 0; side < sides; side++) {
            enc[f][side]->pairs->block_lengths = c.here();
            c.skip(sizes[f][side].length_bytes);
        }
    for (int f = 0; f < files; f++)
        for (int side = 0; side < sides; side++) {
            // Blocks start at a multiple of 64 of the address (images start 64-byte aligned).
            const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(c.here()));
            c.skip(((address + 63) & ~uint64_t(63)) - address);
            enc[f][side]->pairs->blocks = c.here();
            c.skip(sizes[f][side].block_bytes);
        }
    if (!c.ok) return false;
    for (int f = 0; f < files; f++)
        for (int side = 0; side < sides; side++) {
            TbPairDecoder* d = enc[f][side]->pairs;
            d->table_size = size[f][side];
            if (d->index_bits == 0) continue;
            if (!leaves_are_below(d, type == kTbWdl ? tb_wdl_values : value_limit(entry, f)) || !blocks_match_index(d))
                return false;
        }
    return true;
}

// Works after a failure at whatever point of parse_table, because records not yet made are null:
// the pools start zeroed, and both this and tb_free_entry reset pairs after freeing.
void free_encodings(TbEntry* entry, int type) {
    const int files = entry->has_pawns ? 4 : 1;
    for (int f = 0; f < files; f++) {
        TbEncoding* list[2] = {type == kTbWdl ? wdl_encoding(entry, 0, f) : dtz_encoding(entry, f),
                               type == kTbWdl ? wdl_encoding(entry, 1, f) : nullptr};
        for (TbEncoding* e : list) {
            if (!e) continue;
            std::free(e->pairs);
            e->pairs = nullptr;
        }
    }
}

// --- Lookup ------------------------------------------------------------------------------

// Next 4 bytes big-endian; bytes at or past the end of the image read as 0.
uint32_t read_be32_bounded(const uint8_t* p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | (p + i < end ? p[i] : 0);
    return v;
}

// The value bytes of one position; null when the compressed data points outside the table.
const uint8_t* decode_pairs(const TbPairDecoder* d, uint64_t index) {
    if (d->index_bits == 0) return d->const_value;
    if (index >= d->table_size) return nullptr;
    const uint64_t main = index >> d->index_bits;
    // Each index entry describes the middle of its stretch, so the distance from there can be
    // negative. With index_bits 9, position 600 lies in stretch 1 at 88, giving 88 - 256 = -168.
    int64_t lit = int64_t(index & ((uint64_t(1) << d->index_bits) - 1)) - (int64_t(1) << (d->index_bits - 1));
    const uint8_t* entry = d->block_index + 6 * main;
    int64_t block = read_le32(entry);
    // The entry's offset within its block turns lit into a distance from that block's first value.
    // An offset of 10 makes the -168 above -158, so the walk goes back one block; if that holds
    // 200 values, lit ends at 42.
    lit += read_le16(entry + 4);
    if (block >= d->block_count) return nullptr;
    if (lit < 0) {
        do {
            if (--block < 0) return nullptr;
            lit += read_le16(d->block_lengths + 2 * block) + 1;
        } while (lit < 0);
    } else {
        // The stored length is the number of values minus one, thus also the last valid lit in the
        // block.
        while (lit > read_le16(d->block_lengths + 2 * block)) {
            lit -= read_le16(d->block_lengths + 2 * block) + 1;
            if (++block >= d->block_count) return nullptr;
        }
    }
    if (block >= d->real_block_count) return nullptr;
    const uint8_t* cursor = d->blocks + (uint64_t(block) << d->block_bits);
    // The first window is read as a full 8 bytes without a bound of its own, unlike the refills
    // below.
    if (cursor + 8 > d->data_end) return nullptr;
    uint64_t code = read_be64(cursor);
    cursor += 8;
    // Bits of the window already consumed. It is below 32 at the start of each round, so at least
    // 33 unread bits are there, enough for the longest code.
    int used = 0;
    const int min_len = d->min_code_length;
    uint32_t sym;
    while (true) {
        // The shortest length whose base is not above the window is the code's length. The loop
        // ends at the longest length at the latest, since its base is 0.
        int l = min_len;
        while (code < d->code_base[l - min_len]) l++;
        sym = read_le16(d->code_offset + 2 * (l - min_len)) + uint32_t((code - d->code_base[l - min_len]) >> (64 - l));
        if (sym >= d->symbol_count) return nullptr;
        // Whole symbols are skipped by their lengths alone, without expanding them, until the one
        // containing the wanted value is reached.
        if (lit < d->symbol_length[sym] + 1) break;
        lit -= d->symbol_length[sym] + 1;
        code <<= l;
        used += l;
        if (used >= 32) {
            used -= 32;
            // Puts the new 32 bits directly below the unread ones. After 40 consumed bits, used
            // becomes 8 and the new bits fill positions 8 to 39.
            code |= uint64_t(read_be32_bounded(cursor, d->data_end)) << used;
            cursor += cursor < d->data_end ? 4 : 0;
        }
    }
    // Descends the symbol's tree: lit falls either in the left part or, reduced by the left part's
    // length, in the right one, until a symbol of a single value is left.
    while (d->symbol_length[sym] != 0) {
        const uint8_t* e = d->symbol_table + 3 * sym;
        const uint32_t left = symbol_left(e);
        if (lit < d->symbol_length[left] + 1) {
            sym = left;
        } else {
            lit -= d->symbol_length[left] + 1;
            sym = symbol_right(e);
        }
    }
    // The value is in the first 12 bits of the symbol entry; WDL uses only the first byte.
    return d->symbol_table + 3 * sym;
}

int colour_to_move(const Position& pos) { return black_to_move(pos) ? 1 : 0; }

// Men of one real colour (0 white) and type, as absolute squares.
Bitboard men_of(const Position& pos, int colour, int type) {
    // pos.own belongs to the side to move, so the real colour has to be compared with it. The
    // boards are seen from that side too, hence the mirroring when black is to move.
    const Bitboard side = colour == colour_to_move(pos) ? pos.own : pos.occupied ^ pos.own;
    const Bitboard men = side & pos.boards[type];
    return black_to_move(pos) ? mirror_vertical(men) : men;
}

int list_squares(const Position& pos, int code, int flip, int xor_square, uint8_t* sq, int at) {
    // Bit 3 of the code is the table's side; flip turns it into the real colour. Returns the next
    // free place in sq, so that calls can be chained over the piece list.
    for (Bitboard b = men_of(pos, (code >> 3) ^ flip, code & 7); b;) sq[at++] = uint8_t(pop_lowest(b) ^ xor_square);
    return at;
}

}  // namespace

// Counts DTZ probes that failed because the decoded value was beyond the end of its value list.
std::atomic<uint64_t> tb_value_map_overflows{0};

// Uses the real colours and the same sum as tb_register, so equal material gives an equal key; the
// colour-swapped form has its own hash entry.
uint64_t tb_material_key(const Position& pos) {
    uint64_t key = 0;
    const int stm = colour_to_move(pos);
    const Bitboard sides[2] = {stm ? pos.occupied ^ pos.own : pos.own, stm ? pos.own : pos.occupied ^ pos.own};
    for (int colour = 0; colour < 2; colour++)
        for (int type = kPawn; type <= kKing; type++)
            key += uint64_t(popcount(sides[colour] & pos.boards[type])) * material_key_table[colour * 8 + type];
    return key;
}

// Call with tb_lock held and ready[type] still 0. On failure only the slot used to get here is
// detached, so later probes with this key fail without trying the file again.
bool tb_load_table(TbEntry* entry, int type, TbHashSlot* slot) {
    char name[16];
    tb_table_name(entry, name);
    const uint8_t* image = tb_map_file(entry, type, name);
    bool loaded = false;
    if (image) {
        // The length test must come first, as reading the magic number needs four bytes.
        if (entry->length[type] < 4 || read_le32(image) != tb_magic[type] ||
            !parse_table(entry, type, image, entry->length[type])) {
            std::fprintf(stderr, "Corrupted table.\n");
            free_encodings(entry, type);
            tb_unmap_file(image, entry->mapping[type]);
        } else {
            entry->data[type] = image;
            loaded = true;
        }
    }
    if (!loaded) {
        // Atomic because other threads read the slot without taking the lock.
        std::atomic_ref<TbEntry*>(slot->entry).store(nullptr, std::memory_order_relaxed);
        return false;
    }
    // Must be the last write: a thread that sees 1 with acquire ordering reads all the records
    // filled above without locking.
    std::atomic_ref<uint8_t>(entry->ready[type]).store(1, std::memory_order_release);
    return true;
}

int tb_probe_table(const Position& pos, int wdl, int* success, int type) {
    const uint64_t key = tb_material_key(pos);
    if (type == kTbWdl && key == kBareKingsKey) return 0;
    TbHashSlot* slot = tb_find_slot(key);
    TbEntry* entry = slot ? std::atomic_ref<TbEntry*>(slot->entry).load(std::memory_order_relaxed) : nullptr;
    if (!entry || (type == kTbDtz && !entry->has_dtz)) {
        *success = 0;
        return 0;
    }
    if (!std::atomic_ref<uint8_t>(entry->ready[type]).load(std::memory_order_acquire)) {
        while (tb_lock.exchange(1, std::memory_order_acquire) != 0) {
        }
        bool ok = true;
        if (!std::atomic_ref<uint8_t>(entry->ready[type]).load(std::memory_order_acquire))
            ok = tb_load_table(entry, type, slot);
        tb_lock.exchange(0, std::memory_order_release);
        if (!ok) {
            *success = 0;
            return 0;
        }
    }

    const int black = colour_to_move(pos);
    int flip, bside;
    if (!entry->symmetric) {
        flip = key != entry->key;
        bside = black ^ flip;
    } else {
        flip = black;
        bside = 0;
    }
    uint8_t sq[kTbMaxMen];
    const TbEncoding* enc;
    int file = 0;
    uint8_t flags = 0;
    uint64_t index;
    if (!entry->has_pawns) {
        const TbPieceEntry* e = as_piece_entry(entry);
        if (type == kTbDtz) {
            flags = e->dtz_flags;
            if (!entry->symmetric && (flags & 1) != bside) {
                *success = -1;
                return 0;
            }
            enc = &e->dtz_enc;
        } else {
            enc = &e->wdl_enc[bside];
        }
        // A WDL file that holds one side to move has no record for the other: its pieces and
        // groups are unset and would never advance the listing or the index.
        if (!enc->pairs) {
            *success = 0;
            return 0;
        }
        for (int i = 0; i < entry->men;) i = list_squares(pos, enc->pieces[i], flip, 0, sq, i);
        index = tb_encode_index(sq, enc, entry);
    } else {
        const TbPawnEntry* e = as_pawn_entry(entry);
        const int f56 = flip ? 56 : 0;
        const int lead = type == kTbDtz ? e->dtz_enc[0].pieces[0] : e->wdl_enc[0][0].pieces[0];
        const int p = list_squares(pos, lead, flip, f56, sq, 0);
        for (int i = 1; i < p; i++)
            if (tb_lead_pawn_slot[sq[0]] > tb_lead_pawn_slot[sq[i]]) {
                const uint8_t t = sq[0];
                sq[0] = sq[i];
                sq[i] = t;
            }
        file = tb_file_fold[sq[0] & 7];
        if (type == kTbDtz) {
            flags = e->dtz_flags[file];
            if (!entry->symmetric && (flags & 1) != bside) {
                *success = -1;
                return 0;
            }
            enc = &e->dtz_enc[file];
        } else {
            enc = &e->wdl_enc[bside][file];
        }
        if (!enc->pairs) {
            *success = 0;
            return 0;
        }
        for (int i = p; i < entry->men;) i = list_squares(pos, enc->pieces[i], flip, f56, sq, i);
        index = tb_encode_index(sq, enc, entry);
    }

    const uint8_t* value = decode_pairs(enc->pairs, index);
    if (!value) {
        *success = 0;
        return 0;
    }
    if (type == kTbWdl) {
        if (value[0] > 4) {
            *success = 0;
            return 0;
        }
        return value[0] - 2;
    }
    int v = value[0] | (value[1] & 15) << 8;
    if (flags & 2) {
        const int k = tb_dtz_map_select[wdl + 2];
        const uint16_t start = entry->has_pawns ? as_pawn_entry(entry)->dtz_map_start[file][k]
                                                : as_piece_entry(entry)->dtz_map_start[k];
        const uint16_t count = entry->has_pawns ? as_pawn_entry(entry)->dtz_map_count[file][k]
                                                : as_piece_entry(entry)->dtz_map_count[k];
        if (v >= count) {
            tb_value_map_overflows.fetch_add(1, std::memory_order_relaxed);
            *success = 0;
            return 0;
        }
        const uint8_t* map = entry->has_pawns ? as_pawn_entry(entry)->dtz_value_map : as_piece_entry(entry)->dtz_value_map;
        v = (flags & 16) ? read_le16(map + 2 * (uint64_t(start) + v)) : map[start + v];
    }
    if ((wdl & 1) || !(flags & tb_dtz_plies_flag[wdl + 2])) v *= 2;
    return v;
}
