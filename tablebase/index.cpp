// Position index encoding of the Syzygy format: the constant square tables (computed from
// their rules at compile time), the start-up tables and tb_encode_index.
#include "tablebase/index.h"

namespace {

using tb_squares::on_diagonal;

// Numbers a position by turning it to a standard orientation and then indexing its men group by
// group. tb_encode_index numbers the leading group from tables, multiplies by its factor, and adds
// group_index times the matching factor for each later group. tb_fill_index_tables must run first,
// since the binomial and pawn tables start out zero. Squares are changed in place, and each later
// group is sorted ascending before group_index reads it.
void sort_by_square(uint8_t* sq, int from, int to) {
    for (int i = from + 1; i < to; i++)
        for (int j = i; j > from && sq[j - 1] > sq[j]; j--) {
            const uint8_t t = sq[j];
            sq[j] = sq[j - 1];
            sq[j - 1] = t;
        }
}

// Sum of C(sq - skips - base, position in group) over one group of squares in increasing order.
uint64_t group_index(const uint8_t* sq, int k, int t, int base) {
    uint64_t s = 0;
    for (int i = k; i < t; i++) {
        int skips = 0;
        // Squares taken by earlier groups are closed up. With earlier men on 5 and 20 and base 0,
        // a pair on 10 and 30 becomes 9 and 28, giving C(9,1) + C(28,2) = 9 + 378 = 387.
        for (int j = 0; j < k; j++) skips += sq[i] > sq[j];
        s += tb_binomial[i - k + 1][sq[i] - skips - base];
    }
    return s;
}

}  // namespace

uint64_t tb_binomial[7][64];
uint64_t tb_pawn_index[6][24];
uint64_t tb_pawn_factor[6][4];

void tb_fill_index_tables() {
    for (int k = 0; k < 7; k++)
        for (int n = 0; n < 64; n++) {
            uint64_t c = 1;
            for (int i = 0; i < k; i++) c = c * uint64_t(n - i > 0 ? n - i : 0) / uint64_t(i + 1);
            tb_binomial[k][n] = n < k ? 0 : c;
        }
    for (int i = 0; i < 6; i++) {
        uint64_t s = 0;
        for (int j = 0; j < 24; j++) {
            const int g = j / 6;
            const int square = (1 + j % 6) * 8 + g;
            tb_pawn_index[i][j] = s;
            // Counts the ways to put the i other leading pawns on squares of lower order. For i =
            // 1, a2 has order 47 and a3 has 45, so a2 starts at 0, a3 at 47 and a4 at 92.
            s += tb_binomial[i][tb_pawn_order[square]];
            if (j % 6 == 5) {
                tb_pawn_factor[i][g] = s;
                s = 0;
            }
        }
    }
}

uint64_t tb_encode_index(uint8_t* sq, const TbEncoding* enc, const TbEntry* entry) {
    const int n = entry->men;
    if (sq[0] & 4)
        for (int i = 0; i < n; i++) sq[i] ^= 7;
    uint64_t index;
    int k;
    if (!entry->has_pawns) {
        const bool king_pair = as_piece_entry(entry)->king_pair_encoding;
        // Only pawnless positions may be flipped by rank, because pawns move in one direction.
        if (sq[0] & 32)
            for (int i = 0; i < n; i++) sq[i] ^= 56;
        for (int i = 0; i < n; i++) {
            if ((kTbDiagonalMask >> sq[i]) & 1) continue;
            // The first man off the diagonal decides for the whole board: with men on c3 and b4,
            // b4 (25) is reflected to d2 (11).
            if (((kTbAboveDiagonalMask >> sq[i]) & 1) && i < (king_pair ? 2 : 3))
                for (int j = 0; j < n; j++) sq[j] = tb_transpose[sq[j]];
            break;
        }
        if (king_pair) {
            index = uint64_t(tb_king_pair_index[tb_triangle[sq[0]]][sq[1]]);
            k = 2;
        } else {
            const int s1 = sq[1] > sq[0];
            const int s2 = (sq[2] > sq[0]) + (sq[2] > sq[1]);
            // The four cases fill consecutive ranges: 6 * 63 * 62 = 23436 placements, then 4 * 28
            // * 62 = 6944 up to 30380, then 4 * 7 * 28 = 784 up to 31164.
            if (!on_diagonal(sq[0]))
                index = tb_triangle[sq[0]] * 3906 + (sq[1] - s1) * 62 + (sq[2] - s2);
            else if (!on_diagonal(sq[1]))
                index = 23436 + tb_diag_index[sq[0]] * 1736 + tb_lower_index[sq[1]] * 62 + (sq[2] - s2);
            else if (!on_diagonal(sq[2]))
                index = 30380 + tb_diag_index[sq[0]] * 196 + (tb_diag_index[sq[1]] - s1) * 28 + tb_lower_index[sq[2]];
            else
                index = 31164 + tb_diag_index[sq[0]] * 42 + (tb_diag_index[sq[1]] - s1) * 6 + (tb_diag_index[sq[2]] - s2);
            k = 3;
        }
        index *= enc->factor[0];
    } else {
        const TbPawnEntry* pawn = as_pawn_entry(entry);
        // The sort below leaves sq[0] in place, so the caller must already have put the leading
        // pawn of highest order there.
        k = pawn->pawns[0];
        // Leading pawns after the first: highest pawn order first.
        for (int i = 2; i < k; i++)
            for (int j = i; j > 1 && tb_pawn_order[sq[j - 1]] < tb_pawn_order[sq[j]]; j--) {
                const uint8_t t = sq[j];
                sq[j] = sq[j - 1];
                sq[j - 1] = t;
            }
        index = tb_pawn_index[k - 1][tb_lead_pawn_slot[sq[0]]];
        for (int i = 1; i < k; i++) index += tb_binomial[k - i][tb_pawn_order[sq[i]]];
        index *= enc->factor[0];
        if (pawn->pawns[1]) {
            const int t = k + pawn->pawns[1];
            sort_by_square(sq, k, t);
            // Base 8 drops the first rank, where no pawn can stand, so a2 counts as 0.
            index += group_index(sq, k, t, 8) * enc->factor[k];
            k = t;
        }
    }
    // group_size and factor are read at the position of a group's first man, so k must advance
    // only after both are used.
    while (k < n) {
        const int t = k + enc->group_size[k];
        sort_by_square(sq, k, t);
        index += group_index(sq, k, t, 0) * enc->factor[k];
        k = t;
    }
    return index;
}
