// Bitboard helpers: bit counting, bit scanning, mirroring and bit extraction.
#pragma once

#include <cstdint>

#if KASTELO_USE_PEXT
#include <immintrin.h>
#endif

using Bitboard = uint64_t;

constexpr Bitboard square_bit(int square) { return Bitboard{1} << square; }

constexpr Bitboard kFileA = 0x0101010101010101ULL;
constexpr Bitboard kFileH = kFileA << 7;
constexpr Bitboard kRank1 = 0xFFULL;
constexpr Bitboard kRank2 = kRank1 << 8;
constexpr Bitboard kRank4 = kRank1 << 24;
constexpr Bitboard kRank5 = kRank1 << 32;
constexpr Bitboard kRank7 = kRank1 << 48;
constexpr Bitboard kRank8 = kRank1 << 56;

constexpr int file_of(int square) { return square & 7; }
constexpr int rank_of(int square) { return square >> 3; }

inline int popcount(Bitboard b) {
#if KASTELO_HW_POPCNT
    return __builtin_popcountll(b);
#else
    // Baseline build: no population-count instruction, so count in registers.
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((b * 0x0101010101010101ULL) >> 56);
#endif
}

// Lowest and highest set square; the board must not be empty.
inline int lowest_square(Bitboard b) { return __builtin_ctzll(b); }
inline int highest_square(Bitboard b) { return 63 ^ __builtin_clzll(b); }

// Removes the lowest set square and returns it.
inline int pop_lowest(Bitboard& b) {
    const int square = lowest_square(b);
    b &= b - 1;
    return square;
}

// Vertical mirror: rank r becomes rank 7 - r.
inline Bitboard mirror_vertical(Bitboard b) { return __builtin_bswap64(b); }

// Portable bit deposit: bit j of index goes to the j-th lowest square of mask.
constexpr Bitboard deposit_bits(uint64_t index, Bitboard mask) {
    Bitboard result = 0;
    for (int j = 0; mask != 0; ++j) {
        const Bitboard low = mask & (~mask + 1);
        if ((index >> j) & 1) result |= low;
        mask ^= low;
    }
    return result;
}
