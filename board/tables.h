// Start-up tables of the board: keys, attack sets and ray tables. Filled once by
// init_board_tables, read-only afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "board/bitboard.h"

// Zobrist keys.
extern uint64_t piece_keys[16][64];
extern uint64_t castle_keys[4];  // white K, black K, white Q, black Q
extern uint64_t ep_keys[8];
extern uint64_t side_key;
extern uint64_t move_keys[4096];
extern uint64_t prng_state;

constexpr uint64_t kPrngSeed = 0x89b0ddaa6e490098ULL;

// Index into castle_keys for a colour (0 white, 1 black) and a side.
constexpr int kingside_castle_key(int colour) { return colour; }
constexpr int queenside_castle_key(int colour) { return 2 + colour; }

extern const std::array<Bitboard, 64> knight_attacks;
extern const std::array<Bitboard, 64> king_attacks;
extern Bitboard pawn_attacks[2][64];
// Slider attacks on an empty board.
extern const std::array<Bitboard, 64> rook_rays;
extern const std::array<Bitboard, 64> bishop_rays;
extern const std::array<std::array<Bitboard, 8>, 2> ep_neighbours;

extern Bitboard ray_segment[64][64];
extern uint32_t ray_direction[64][64];
constexpr uint32_t kNotAligned = 8;
constexpr uint32_t kFirstDiagonalDirection = 4;  // 0-3 ranks and files, 4-7 diagonals

// Sliding-piece attack store: bishop slices (5248 entries) then rook slices (102400).
constexpr int kBishopStoreSize = 5248;
constexpr int kRookStoreSize = 102400;
constexpr int kSliderStoreSize = kBishopStoreSize + kRookStoreSize;
extern Bitboard slider_attacks[kSliderStoreSize];

struct SliderEntry {
    Bitboard mask;
#if !KASTELO_USE_PEXT
    uint64_t magic;
    uint32_t shift;
#endif
    const Bitboard* attacks;
};

extern const std::array<SliderEntry, 64> bishop_slider;
extern const std::array<SliderEntry, 64> rook_slider;

inline uint64_t slider_index(const SliderEntry& entry, Bitboard occupancy) {
#if KASTELO_USE_PEXT
    return _pext_u64(occupancy, entry.mask);
#else
    return ((occupancy & entry.mask) * entry.magic) >> entry.shift;
#endif
}

inline Bitboard bishop_attacks(int square, Bitboard occupancy) {
    const SliderEntry& entry = bishop_slider[square];
    return entry.attacks[slider_index(entry, occupancy)];
}

inline Bitboard rook_attacks(int square, Bitboard occupancy) {
    const SliderEntry& entry = rook_slider[square];
    return entry.attacks[slider_index(entry, occupancy)];
}

inline Bitboard queen_attacks(int square, Bitboard occupancy) {
    return bishop_attacks(square, occupancy) | rook_attacks(square, occupancy);
}

// Attack set of a slider by scanning its rays; used to fill the store and by tests.
Bitboard scan_slider_attacks(int square, Bitboard occupancy, bool rook);

// Relevant-occupancy mask of a slider on a square.
Bitboard slider_mask(int square, bool rook);

void init_board_tables();
