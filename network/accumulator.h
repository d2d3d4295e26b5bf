// Accumulator records of the evaluation network and the feature change codes that
// making a move writes into them.
#pragma once

#include <cstdint>

constexpr int kAccumulatorWidth = 1536;
constexpr int kMaxFeatureChanges = 3;

// Feature change codes, in the mover's view before the board is mirrored:
//   removal  = kind * 64 + square
//   addition = kFeatureAddition + kind * 64 + square
// kind 0..4 are the mover's pawn..queen, 5..9 the opponent's pawn..queen.
constexpr int32_t kFeatureAddition = 20480;
constexpr int kOpponentKindOffset = 5;

constexpr int32_t feature_removal(int kind, int square) { return kind * 64 + square; }
constexpr int32_t feature_addition(int kind, int square) { return kFeatureAddition + kind * 64 + square; }

// Castling writes the rook's removal from its starting file and its addition on f1 or d1.
constexpr int kRookKind = 3;
constexpr int32_t kCastleRookRemoval = kRookKind * 64;                      // + starting file
constexpr int32_t kKingsideRookAddition = feature_addition(kRookKind, 5);   // 20677
constexpr int32_t kQueensideRookAddition = feature_addition(kRookKind, 3);  // 20675

struct alignas(64) AccumulatorRecord {
    int16_t acc[2][kAccumulatorWidth];    // [0] side to move at this ply, [1] the other side
    int32_t changes[kMaxFeatureChanges];  // of the move made from this ply
    int32_t change_count;
    uint8_t computed;
    uint8_t king_moved;
};

struct RefreshCacheEntry {
    int16_t acc[kAccumulatorWidth];  // perspective of the side not to move
    uint64_t bitboards[8];           // occupied, pawns, knights, bishops, rooks, queens, kings, own
};
