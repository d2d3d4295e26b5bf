// Damaged versions of a Syzygy table file for the damage tests: every byte the loader reads to
// set the table up changed in several ways, the file cut short at several lengths, and the
// block length and block index tables of each part changed whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tb_damage {

// One damaged version: the byte at `offset` set to `value`, or (value < 0) the file cut to
// `offset` bytes, or (run not empty) the bytes from `offset` on replaced by run, a change to a
// whole table of one part named by `what`. must_report: no loader can take the file for a sound
// table; for a run it is exact, clear only when the change keeps the rule that ties the block
// lengths to the block index (index_fits), so that no loader can see it.
struct Damage {
    size_t offset;
    int value;
    bool must_report;
    std::vector<uint8_t> run = {};
    std::string what = {};
};

inline std::string describe(const std::string& file, const Damage& d) {
    char text[96];
    if (!d.run.empty()) return file + " " + d.what;
    if (d.value < 0) std::snprintf(text, sizeof text, "%s cut to %zu bytes", file.c_str(), d.offset);
    else std::snprintf(text, sizeof text, "%s byte %zu set to 0x%02X", file.c_str(), d.offset, unsigned(d.value));
    return text;
}

inline std::vector<uint8_t> damaged(const std::vector<uint8_t>& file, const Damage& d) {
    if (d.run.empty() && d.value < 0) return std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(d.offset));
    std::vector<uint8_t> bytes = file;
    if (d.run.empty()) bytes[d.offset] = uint8_t(d.value);
    else std::copy(d.run.begin(), d.run.end(), bytes.begin() + std::ptrdiff_t(d.offset));
    return bytes;
}

// The pair header of one part (file and side to move) of a table file.
struct PartHeader {
    int file, side;
    bool constant;
    int block_bits, index_bits;
    size_t real_blocks, extra_blocks;
};

// Where the set-up reads of a file end: the first byte of its block index, and the offsets of
// the bytes read before it (symbol entries past the first two of each table left out).
struct Layout {
    std::vector<size_t> setup_bytes;
    size_t encoding_end = 0;
    size_t header_end = 0;
    bool has_data = false;  // some table is not constant, so data areas follow the header
    std::vector<PartHeader> parts;
};

// The layout of an intact file named "KRPvKR.rtbw" (the name gives the men and the pawns).
inline Layout layout_of(const std::vector<uint8_t>& f, const std::string& name) {
    Layout l;
    const size_t v = name.find('v'), dot = name.find('.');
    const bool dtz = name.compare(dot, 5, ".rtbz") == 0;
    const int men = int(dot) - 1;
    int pawns[2] = {0, 0};
    for (size_t i = 0; i < dot; i++) pawns[i > v] += name[i] == 'P';
    const int files = pawns[0] + pawns[1] ? 4 : 1;
    const int sides = !dtz && (f[4] & 1) ? 2 : 1;
    auto le16 = [&](size_t at) { return size_t(f[at] | f[at + 1] << 8); };
    auto take = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < f.size(); i++) l.setup_bytes.push_back(i);
    };
    size_t at = 5 + size_t(files) * size_t(men + 1 + (pawns[0] && pawns[1] ? 1 : 0));
    l.encoding_end = at;
    at += at & 1;
    take(0, at);
    uint8_t flags[4] = {};
    for (int file = 0; file < files; file++)
        for (int side = 0; side < sides; side++) {
            if (side == 0) flags[file] = f[at];
            if (f[at] & 0x80) {
                l.parts.push_back({file, side, true, 0, 0, 0, 0});
                take(at, at + 2);
                at += 2;
                continue;
            }
            l.has_data = true;
            const size_t real = size_t(f[at + 4] | f[at + 5] << 8 | f[at + 6] << 16) | size_t(f[at + 7]) << 24;
            l.parts.push_back({file, side, false, f[at + 1], f[at + 2], real, f[at + 3]});
            const size_t h = size_t(f[at + 8] - f[at + 9] + 1), symbols = le16(at + 10 + 2 * h);
            take(at, at + 12 + 2 * h + 6);
            at += 12 + 2 * h + 3 * symbols + (symbols & 1);
        }
    if (dtz) {
        for (int file = 0; file < files; file++) {
            if (!(flags[file] & 2)) continue;
            const bool wide = flags[file] & 16;
            if (wide) at += at & 1;
            for (int k = 0; k < 4; k++) {
                const size_t unit = wide ? 2 : 1, count = wide ? le16(at) : f[at];
                take(at, at + 2 * unit);
                at += unit * (1 + count);
            }
        }
        at += at & 1;
    }
    l.header_end = at;
    take(at, at + 16);  // the first block index entries
    return l;
}

// --- Block indexes and block lengths -----------------------------------------------------

inline uint64_t choose(int n, int k) {
    if (k < 0 || n < k) return 0;
    uint64_t r = 1;
    for (int i = 1; i <= k; i++) r = r * uint64_t(n - k + i) / uint64_t(i);
    return r;
}

// The material of a table name as its encoding sees it: men, the pawn groups (leading group
// first: the side with fewer pawns, the first side on a tie, never a side without pawns when
// the other has some) and whether only the kings are single.
struct Material {
    int men = 0;
    int pawns[2] = {0, 0};
    bool king_pair = false;
};

inline Material material_of(const std::string& name) {
    Material m;
    int counts[2][128] = {};
    int side = 0;
    for (char c : name.substr(0, name.find('.'))) {
        if (c == 'v') side = 1;
        else counts[side][int(c)]++, m.men++;
    }
    m.pawns[0] = counts[0][int('P')];
    m.pawns[1] = counts[1][int('P')];
    if (m.pawns[1] && (!m.pawns[0] || m.pawns[0] > m.pawns[1])) std::swap(m.pawns[0], m.pawns[1]);
    int singles = 0;
    for (const auto& c : counts)
        for (int n : c) singles += n == 1;
    m.king_pair = singles == 2;
    return m;
}

// Positions of one part: the encoding block's orders and piece list (nibbles at `shift`) give
// each group of men its place in the product of their placements.
inline uint64_t part_size(const uint8_t* block, int shift, int file, const Material& m) {
    const bool second = m.pawns[0] && m.pawns[1];
    const int order = (block[0] >> shift) & 15, order2 = second ? (block[1] >> shift) & 15 : 15;
    const uint8_t* pieces = block + 1 + (second ? 1 : 0);
    int k = m.pawns[0] ? m.pawns[0] : m.king_pair ? 2 : 3;
    if (second) k += m.pawns[1];
    int free_squares = 64 - k;
    uint64_t size = 1;
    for (int j = 0; k < m.men || j == order || j == order2; j++) {
        if (j == order && m.pawns[0]) {
            uint64_t leading = 0;  // placements of the leading pawns with the first on this file
            for (int rank = 0; rank < 6; rank++) leading += choose(47 - 12 * file - 2 * rank, m.pawns[0] - 1);
            size *= leading;
        } else if (j == order) {
            size *= m.king_pair ? 462 : 31332;
        } else if (j == order2) {
            size *= choose(48 - m.pawns[0], m.pawns[1]);
        } else {
            int group = 1;
            while (k + group < m.men && ((pieces[k + group] ^ pieces[k]) >> shift & 15) == 0) group++;
            size *= choose(free_squares, group);
            free_squares -= group;
            k += group;
        }
    }
    return size;
}

// Where one compressed part keeps its block index (6-byte entries: block number, offset) and
// its block lengths (2-byte entries, the real blocks then the extra ones).
struct PartTables {
    PartHeader header;
    uint64_t positions;
    size_t index_at, index_entries, lengths_at;
};

inline std::vector<PartTables> part_tables_of(const std::vector<uint8_t>& f, const std::string& name) {
    const Layout l = layout_of(f, name);
    const Material m = material_of(name);
    const size_t encoding_block = size_t(m.men + 1 + (m.pawns[0] && m.pawns[1] ? 1 : 0));
    std::vector<PartTables> parts;
    size_t at = l.header_end;
    for (const PartHeader& h : l.parts) {
        if (h.constant) continue;
        const uint64_t positions = part_size(&f[5 + size_t(h.file) * encoding_block], 4 * h.side, h.file, m);
        const size_t entries = size_t((positions + (uint64_t(1) << h.index_bits) - 1) >> h.index_bits);
        parts.push_back({h, positions, at, entries, 0});
        at += 6 * entries;
    }
    for (PartTables& p : parts) {
        p.lengths_at = at;
        at += 2 * (p.header.real_blocks + p.header.extra_blocks);
    }
    return parts;
}

// The rule that ties a part's block lengths to its block index: the real blocks hold exactly
// the part's positions, and each index entry names the block and the offset in it of the
// middle of its span. A change that keeps it is invisible to a loader.
inline bool index_fits(const uint8_t* lengths, const uint8_t* index, const PartTables& p) {
    auto le16 = [](const uint8_t* at) { return uint64_t(at[0] | at[1] << 8); };
    const size_t blocks = p.header.real_blocks + p.header.extra_blocks;
    std::vector<uint64_t> start(blocks + 1, 0);  // first position of each block
    for (size_t b = 0; b < blocks; b++) start[b + 1] = start[b] + le16(lengths + 2 * b) + 1;
    if (start[p.header.real_blocks] != p.positions) return false;
    for (size_t e = 0; e < p.index_entries; e++) {
        const uint8_t* entry = index + 6 * e;
        const uint64_t block = le16(entry) | le16(entry + 2) << 16, offset = le16(entry + 4);
        const uint64_t middle = (uint64_t(e) << p.header.index_bits) + (uint64_t(1) << (p.header.index_bits - 1));
        if (block >= blocks || offset > le16(lengths + 2 * block) || start[block] + offset != middle) return false;
    }
    return true;
}

// Whole tables of each compressed part changed: every block length one more, all 0xFF, zeroed,
// neighbouring lengths swapped, and every index entry moved past the part's blocks. A change
// that keeps the rule above (neighbouring lengths swapped where no index entry sees it) need
// not be reported, and may change answers; any other must be reported.
inline std::vector<Damage> table_damages_of(const std::vector<uint8_t>& f, const std::string& name) {
    std::vector<Damage> list;
    for (const PartTables& p : part_tables_of(f, name)) {
        const size_t blocks = p.header.real_blocks + p.header.extra_blocks;
        const uint8_t* lengths_at = &f[p.lengths_at];
        const uint8_t* index_at = &f[p.index_at];
        const std::vector<uint8_t> lengths(lengths_at, lengths_at + 2 * blocks);
        char part[48];
        std::snprintf(part, sizeof part, "file %d side %d: ", p.header.file, p.header.side);
        auto add = [&](bool index, std::vector<uint8_t> run, const char* what) {
            if (std::equal(run.begin(), run.end(), index ? index_at : lengths_at)) return;
            const bool fits = index ? index_fits(lengths_at, run.data(), p) : index_fits(run.data(), index_at, p);
            list.push_back({index ? p.index_at : p.lengths_at, 0, !fits, std::move(run), part + std::string(what)});
        };
        std::vector<uint8_t> run = lengths;
        for (size_t b = 0; b < blocks; b++) {
            const unsigned plus_one = unsigned(lengths[2 * b] | lengths[2 * b + 1] << 8) + 1;
            run[2 * b] = uint8_t(plus_one);
            run[2 * b + 1] = uint8_t(plus_one >> 8);
        }
        add(false, run, "every block length plus one");
        add(false, std::vector<uint8_t>(lengths.size(), 0xFF), "block lengths all 0xFF");
        add(false, std::vector<uint8_t>(lengths.size(), 0x00), "block lengths zeroed");
        run = lengths;
        for (size_t b = 0; b + 1 < blocks; b += 2) {
            std::swap(run[2 * b], run[2 * b + 2]);
            std::swap(run[2 * b + 1], run[2 * b + 3]);
        }
        add(false, run, "neighbouring block lengths swapped");
        run.assign(index_at, index_at + 6 * p.index_entries);
        for (size_t e = 0; e < p.index_entries; e++) {
            uint8_t* entry = &run[6 * e];
            const uint32_t past = uint32_t(entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t(entry[3]) << 24) +
                                  uint32_t(blocks);
            for (int i = 0; i < 4; i++) entry[i] = uint8_t(past >> (8 * i));
        }
        add(true, run, "index entries moved past the blocks");
    }
    return list;
}

// Every set-up byte changed in six ways (no change and repeats left out), and cuts at the
// places where the loader stops reading one part and starts the next.
inline std::vector<Damage> damages_of(const std::vector<uint8_t>& f, const std::string& name) {
    const Layout l = layout_of(f, name);
    const bool has_pawns = name.find('P') != std::string::npos;
    const int men = material_of(name).men;
    std::vector<Damage> list;
    for (size_t at : l.setup_bytes) {
        const int old = f[at];
        int seen[6];
        int count = 0;
        for (int value : {old ^ 0x01, old ^ 0x2B, old ^ 0x80, old ^ 0xFF, 0x00, 0xFF}) {
            bool repeat = value == old;
            for (int i = 0; i < count; i++) repeat = repeat || seen[i] == value;
            if (repeat) continue;
            seen[count++] = value;
            // A wrong magic number, a pawn flag or men count that contradicts the name, or a
            // changed first block index entry (it no longer names the middle of its span).
            const bool report = at < 4 || (at == 4 && (bool(value & 2) != has_pawns || value >> 4 != men)) ||
                                (l.has_data && at >= l.header_end && at < l.header_end + 6);
            list.push_back({at, value, report});
        }
    }
    // Cuts inside the set-up reads and inside the data cannot leave a loadable table; the last
    // bytes of a file are a checksum the loader does not read.
    for (size_t length : {size_t(1), size_t(4), size_t(5), l.encoding_end, l.encoding_end + 3, l.header_end - 1,
                          l.header_end, l.header_end + 7, f.size() / 2})
        if (length < f.size()) list.push_back({length, -1, length < l.header_end || l.has_data});
    list.push_back({f.size() - 1, -1, false});
    return list;
}

// True when standard error holds nothing but "Corrupted table." lines: the one message a
// damaged table may cause.
inline bool only_corruption_reports(const std::string& messages) {
    const std::string report = "Corrupted table.\n";
    for (size_t at = 0; at < messages.size(); at += report.size())
        if (messages.compare(at, report.size(), report) != 0) return false;
    return true;
}

}  // namespace tb_damage
