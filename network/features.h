#pragma once
// Feature indices: king bucket x 640 + piece kind x 64 + square, in the view of one perspective
// with the board folded onto files a-d by its own king.

#include <cstdint>

#include "network/accumulator.h"
#include "network/weights.h"

constexpr int kinds_per_bucket = 10;
constexpr int bucket_stride = kinds_per_bucket * 64;
constexpr int flip_ranks = 56;
static_assert(kAccumulatorWidth == ft_outputs);

constexpr int32_t king_bucket[64] = {
    0,  1,  2,  3,  3,  2,  1,  0,  4,  5,  6,  7,  7,  6,  5,  4,
    8,  9,  10, 11, 11, 10, 9,  8,  12, 13, 14, 15, 15, 14, 13, 12,
    16, 17, 18, 19, 19, 18, 17, 16, 20, 21, 22, 23, 23, 22, 21, 20,
    24, 25, 26, 27, 27, 26, 25, 24, 28, 29, 30, 31, 31, 30, 29, 28,
};

// One perspective's frame: the row block of its king bucket and the xor that takes a square of
// the board it is given into the perspective's folded view.
struct FeatureFrame {
    const int16_t* bucket_rows;
    int square_xor;
};

// king: the perspective's king square in its own view; view_xor: 0 when the board is already in
// the perspective's view, 56 when it is in the opponent's.
inline FeatureFrame feature_frame(int king, int view_xor) {
    int mirror = king & 4 ? 7 : 0;
    return {&ft_weights[0][0] + king_bucket[king] * bucket_stride * ft_outputs, view_xor ^ mirror};
}

// Row of a piece of kind 0..9 (perspective-relative) on square (in the frame's given view).
inline const int16_t* feature_row(const FeatureFrame& frame, int kind, int square) {
    return frame.bucket_rows + (kind * 64 + (square ^ frame.square_xor)) * ft_outputs;
}
