// Damaged versions of a Syzygy table file for the damage tests: every byte the loader reads to
// set the table up changed in several ways, and the file cut short at several lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tb_damage {

// One damaged version: the byte at `offset` set to `value`, or (value < 0) the file cut to
// `offset` bytes. must_report: no loader can take the file for a sound table.
struct Damage {
    size_t offset;
    int value;
    bool must_report;
};

inline std::string describe(const std::string& file, const Damage& d) {
    char text[96];
    if (d.value < 0) std::snprintf(text, sizeof text, "%s cut to %zu bytes", file.c_str(), d.offset);
    else std::snprintf(text, sizeof text, "%s byte %zu set to 0x%02X", file.c_str(), d.offset, unsigned(d.value));
    return text;
}

inline std::vector<uint8_t> damaged(const std::vector<uint8_t>& file, const Damage& d) {
    if (d.value < 0) return std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(d.offset));
    std::vector<uint8_t> bytes = file;
    bytes[d.offset] = uint8_t(d.value);
    return bytes;
}

// Where the set-up reads of a file end: the first byte of its block index, and the offsets of
// the bytes read before it (symbol entries past the first two of each table left out).
struct Layout {
    std::vector<size_t> setup_bytes;
    size_t encoding_end = 0;
    size_t header_end = 0;
    bool has_data = false;  // some table is not constant, so data areas follow the header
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
                take(at, at + 2);
                at += 2;
                continue;
            }
            l.has_data = true;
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

// Every set-up byte changed in six ways (no change and repeats left out), and cuts at the
// places where the loader stops reading one part and starts the next.
inline std::vector<Damage> damages_of(const std::vector<uint8_t>& f, const std::string& name) {
    const Layout l = layout_of(f, name);
    const bool has_pawns = name.find('P') != std::string::npos;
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
            // A wrong magic number, or a pawn flag that contradicts the name.
            const bool report = at < 4 || (at == 4 && bool(value & 2) != has_pawns);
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
