#pragma once
// First-layer weight rows of the features of network/feature_index.h.

#include <cstdint>

#include "network/accumulator.h"
#include "network/feature_index.h"
#include "network/weights.h"

static_assert(kAccumulatorWidth == ft_outputs);
static_assert(feature_count == ft_inputs);
static_assert(kOpponentKindOffset == kinds_per_bucket / 2);

// Row of a piece of kind 0..9 (perspective-relative) on square (in the frame's given view).
inline const int16_t* feature_row(const FeatureFrame& frame, int kind, int square) {
    return ft_weights[feature_index(frame, kind, square)];
}
