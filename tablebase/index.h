// Position index of a table: the men's squares turned into one number, after the board is put
// in its canonical orientation. Squares here are absolute: 0 = a1, 7 = h1, 56 = a8.
#pragma once

#include <array>
#include <cstdint>

#include "board/bitboard.h"
#include "tablebase/registry.h"

namespace tb_squares {

constexpr int fold(int x) { return x < 7 - x ? x : 7 - x; }
constexpr bool on_diagonal(int s) { return file_of(s) == rank_of(s); }
constexpr bool touching(int a, int b) {
    const int df = file_of(a) - file_of(b), dr = rank_of(a) - rank_of(b);
    return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

template <typename T, typename F>
constexpr std::array<T, 64> square_table(F rule) {
    std::array<T, 64> t{};
    for (int s = 0; s < 64; s++) t[s] = T(rule(s));
    return t;
}

// The ten squares of the a1-d1-d4 triangle in numbering order: b1 c1 d1 c2 d2 d3 a1 b2 c3 d4.
constexpr int triangle_squares[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};

}  // namespace tb_squares

constexpr uint64_t kTbDiagonalMask = 0x8040201008040201ULL;       // a1-h8
constexpr uint64_t kTbAboveDiagonalMask = 0x7F3F1F0F07030100ULL;  // rank > file

constexpr uint8_t tb_file_fold[8] = {0, 1, 2, 3, 3, 2, 1, 0};

// Ranks 2-7: the leading pawn's slot, 6 per file; files e-h mirror d-a.
constexpr auto tb_lead_pawn_slot = tb_squares::square_table<uint8_t>([](int s) {
    using namespace tb_squares;
    return rank_of(s) >= 1 && rank_of(s) <= 6 ? 6 * fold(file_of(s)) + rank_of(s) - 1 : 0;
});

// Ranks 2-7: the order in which pawn squares are numbered (a2 47 .. e7 0).
constexpr auto tb_pawn_order = tb_squares::square_table<uint8_t>([](int s) {
    using namespace tb_squares;
    const int r = rank_of(s), f = file_of(s);
    return r >= 1 && r <= 6 ? 47 - 12 * fold(f) - 2 * (r - 1) - (f >= 4 ? 1 : 0) : 0;
});

// Reflection in the a1-h8 diagonal.
constexpr auto tb_transpose = tb_squares::square_table<uint8_t>(
    [](int s) { return file_of(s) * 8 + rank_of(s); });

// Class 0..9 of the triangle square a square folds onto by the board's symmetries.
constexpr auto tb_triangle = tb_squares::square_table<uint8_t>([](int s) {
    using namespace tb_squares;
    int f = fold(file_of(s)), r = fold(rank_of(s));
    if (r > f) {
        const int t = f;
        f = r;
        r = t;
    }
    for (int i = 0; i < 10; i++)
        if (triangle_squares[i] == r * 8 + f) return i;
    return 0;
});

// a1-h8 diagonal: rank; h1-a8 diagonal: 8 + rank; elsewhere 0.
constexpr auto tb_diag_index = tb_squares::square_table<uint8_t>([](int s) {
    using namespace tb_squares;
    if (on_diagonal(s)) return rank_of(s);
    return file_of(s) + rank_of(s) == 7 ? 8 + rank_of(s) : 0;
});

// Squares below the diagonal numbered 0..27, diagonal squares 28 + rank, squares above it
// the number of their reflection.
constexpr auto tb_lower_index = tb_squares::square_table<uint8_t>([](int s) {
    using namespace tb_squares;
    if (on_diagonal(s)) return 28 + rank_of(s);
    const int below = file_of(s) > rank_of(s) ? s : file_of(s) * 8 + rank_of(s);
    int n = 0;
    for (int t = 0; t < below; t++) n += file_of(t) > rank_of(t);
    return n;
});

// Index of a pair of kings: first king by triangle class, second king by square; -1 for a
// second-king square that is never indexed. 462 pairs in all.
constexpr auto tb_king_pair_index = [] {
    using namespace tb_squares;
    std::array<std::array<int16_t, 64>, 10> t{};
    int counter = 0;
    for (int c = 0; c < 10; c++)
        for (int s = 0; s < 64; s++) {
            t[c][s] = -1;
            if (touching(triangle_squares[c], s)) continue;
            if (c < 6 || file_of(s) > rank_of(s)) t[c][s] = int16_t(counter++);
        }
    for (int c = 6; c < 10; c++)
        for (int s = 0; s < 64; s++)
            if (on_diagonal(s) && !touching(triangle_squares[c], s)) t[c][s] = int16_t(counter++);
    return t;
}();

extern uint64_t tb_binomial[7][64];    // tb_binomial[k][n] = C(n, k)
extern uint64_t tb_pawn_index[6][24];  // by leading pawns - 1 and the leading pawn's slot
extern uint64_t tb_pawn_factor[6][4];  // by leading pawns - 1 and file index

// Fills the three start-up tables; called once before tb_init.
void tb_fill_index_tables();

// Index of the squares sq[0..men-1] (listed in the encoding's order) in a table of the
// entry; may reorder and reorient the squares.
uint64_t tb_encode_index(uint8_t* sq, const TbEncoding* enc, const TbEntry* entry);
