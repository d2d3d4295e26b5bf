#pragma once
// The network's input features, on their own: king bucket x 640 + piece kind x 64 + square, in the
// view of one perspective with the board folded onto files a-d by its own king. The engine's
// accumulators and the trainer both index through this header.

#include <cstdint>

#include "board/types.h"

constexpr int kinds_per_bucket = 10;   // own pawn..queen, then the opponent's pawn..queen
constexpr int bucket_stride = kinds_per_bucket * 64;
constexpr int king_buckets = 32;
constexpr int feature_count = king_buckets * bucket_stride;
constexpr int flip_ranks = 56;
constexpr int pieces_per_output_bucket = 4;
constexpr int output_bucket_count = 8;

constexpr int32_t king_bucket[64] = {
    0,  1,  2,  3,  3,  2,  1,  0,  4,  5,  6,  7,  7,  6,  5,  4,
    8,  9,  10, 11, 11, 10, 9,  8,  12, 13, 14, 15, 15, 14, 13, 12,
    16, 17, 18, 19, 19, 18, 17, 16, 20, 21, 22, 23, 23, 22, 21, 20,
    24, 25, 26, 27, 27, 26, 25, 24, 28, 29, 30, 31, 31, 30, 29, 28,
};

// One perspective's frame: the first feature of its king bucket and the xor that takes a square
// of the board it is given into the perspective's folded view.
struct FeatureFrame {
    int32_t bucket_base;
    int square_xor;
};

// king: the perspective's king square in its own view; view_xor: 0 when the board is already in
// the perspective's view, 56 when it is in the opponent's.
constexpr FeatureFrame feature_frame(int king, int view_xor) {
    return {king_bucket[king] * bucket_stride, view_xor ^ (king & 4 ? 7 : 0)};
}

// Feature of a piece of kind 0..9 (perspective-relative) on square (in the frame's given view).
constexpr int32_t feature_index(const FeatureFrame& frame, int kind, int square) {
    return frame.bucket_base + kind * 64 + (square ^ frame.square_xor);
}

// Output bucket by the number of men on the board (kings included), clamped for boards of
// more than 32 men.
constexpr int output_bucket_of(int men) {
    int bucket = (men - 1) / pieces_per_output_bucket;
    return bucket < output_bucket_count ? bucket : output_bucket_count - 1;
}

// Frame of perspective h (0 the side to move, 1 the other side) on pos's own board.
inline FeatureFrame position_frame(const Position& pos, int h) {
    Bitboard side = h == 0 ? pos.own : pos.occupied ^ pos.own;
    int view_xor = h == 0 ? 0 : flip_ranks;
    return feature_frame(lowest_square(pos.kings & side) ^ view_xor, view_xor);
}

// Room for the features of any board of one perspective (a legal one has at most 30).
constexpr int max_active_features = 64;

struct ActiveFeatures {
    int32_t index[2][max_active_features];  // [0] the side to move's perspective, [1] the other's
    int count[2];
    int output_bucket;
};

// The active features of both perspectives of pos, pieces by type pawn..queen, own before the
// opponent's, squares from a1 upwards; and its output bucket.
inline void active_features(const Position& pos, ActiveFeatures* out) {
    for (int h = 0; h < 2; h++) {
        FeatureFrame frame = position_frame(pos, h);
        Bitboard side = h == 0 ? pos.own : pos.occupied ^ pos.own;
        int n = 0;
        for (int type = kPawn; type <= kQueen; type++) {
            for (Bitboard b = pos.boards[type] & side; b && n < max_active_features;)
                out->index[h][n++] = feature_index(frame, type - 1, pop_lowest(b));
            for (Bitboard b = pos.boards[type] & ~side; b && n < max_active_features;)
                out->index[h][n++] = feature_index(frame, type - 1 + 5, pop_lowest(b));
        }
        out->count[h] = n;
    }
    out->output_bucket = output_bucket_of(popcount(pos.occupied));
}
