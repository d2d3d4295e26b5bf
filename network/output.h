#pragma once
// The output layer: clipped activations of both accumulator halves, dotted with the weight row
// of the output bucket.

#include <bit>
#include <cstdint>

#include "network/feature_index.h"
#include "network/image.h"

constexpr int32_t eval_limit = 25766;
constexpr int output_scale = 64;   // the output sum is divided by this toward zero
constexpr int activation_max = 127;

inline int activation(int16_t value) {
    int a = value >> 1;
    return a < 0 ? 0 : a > activation_max ? activation_max : a;
}

// Only a malformed set-up of 33 or more men reaches the clamp to the last bucket.
inline int output_bucket(uint64_t occupied) { return output_bucket_of(std::popcount(occupied)); }
static_assert(output_bucket_count == out_buckets);

// Output sum plus bias, divided toward zero and clamped.
inline int32_t scale_output(int32_t sum) {
    int32_t v = sum / output_scale;
    return v > eval_limit ? eval_limit : v < -eval_limit ? -eval_limit : v;
}

// Sum of the activations of us (entries 0..1535) and them (1536..3071) times the bucket's row,
// without the bias: this build's kernel and the plain reference.
int32_t output_sum(const int16_t* us, const int16_t* them, int bucket);
int32_t output_sum_scalar(const int16_t* us, const int16_t* them, int bucket);

// Constants of this build's kernel; part of init_network.
void init_output_kernel();
