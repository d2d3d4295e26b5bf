#pragma once
// Row arithmetic on accumulator halves: 16-bit lanes that wrap, one chunk of registers at a time.

#include <cstdint>

#include "network/image.h"
#include "network/simd.h"

// Unsigned lanes, so that wrapping is the defined behaviour; may_alias, to read int16_t rows.
typedef uint16_t AccVector __attribute__((vector_size(simd_bytes), may_alias));
constexpr int acc_lanes = simd_bytes / 2;
constexpr int chunk_vectors = 8;
constexpr int chunk_lanes = chunk_vectors * acc_lanes;
static_assert(ft_outputs % chunk_lanes == 0);

// dst = src + the rows of add - the rows of sub. src and dst may be the same half; every pointer
// is aligned to the vector width.
inline void apply_rows(int16_t* dst, const int16_t* src, const int16_t* const* add, int add_count,
                       const int16_t* const* sub, int sub_count) {
    for (int c = 0; c < ft_outputs; c += chunk_lanes) {
        AccVector r[chunk_vectors];
        for (int k = 0; k < chunk_vectors; k++) r[k] = *(const AccVector*)(src + c + k * acc_lanes);
        for (int i = 0; i < add_count; i++)
            for (int k = 0; k < chunk_vectors; k++) r[k] += *(const AccVector*)(add[i] + c + k * acc_lanes);
        for (int i = 0; i < sub_count; i++)
            for (int k = 0; k < chunk_vectors; k++) r[k] -= *(const AccVector*)(sub[i] + c + k * acc_lanes);
        for (int k = 0; k < chunk_vectors; k++) *(AccVector*)(dst + c + k * acc_lanes) = r[k];
    }
}

// The same, one value at a time: the reference for the vector form.
inline void apply_rows_scalar(int16_t* dst, const int16_t* src, const int16_t* const* add, int add_count,
                              const int16_t* const* sub, int sub_count) {
    for (int j = 0; j < ft_outputs; j++) {
        uint16_t v = uint16_t(src[j]);
        for (int i = 0; i < add_count; i++) v = uint16_t(v + uint16_t(add[i][j]));
        for (int i = 0; i < sub_count; i++) v = uint16_t(v - uint16_t(sub[i][j]));
        dst[j] = int16_t(v);
    }
}
