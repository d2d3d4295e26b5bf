/*
 * Computes the output layer's weighted sum over both accumulator halves for one bucket. half_sum
 * has one form per instruction set, chosen at compile time; it halves the values, clips them at
 * zero and at an upper limit and multiplies them by the weights, and output_sum adds its two
 * results. init_output_kernel must run first wherever the kernel reads constants or widened
 * weights.
 */
#include "network/output.h"

#include "network/simd.h"
#include "network/weights.h"

namespace {

#if defined(KASTELO_SIMD_512)
struct OutputConstants {
    __m512i zero;
    __m512i lane_order;   // undoes the lane-wise pack
    __m512i ones;
};
OutputConstants constants;

// Halves 64 values by arithmetic shift, saturates them to signed bytes and lifts negatives to
// zero: 101 gives 50, 300 gives 150 and then 127, -5 gives -3 and then 0. acc must be 64-byte
// aligned.
inline __m512i activate_64(const int16_t* acc) {
    __m512i a = _mm512_srai_epi16(_mm512_load_si512(acc), 1);
    __m512i b = _mm512_srai_epi16(_mm512_load_si512(acc + 32), 1);
    __m512i packed = _mm512_max_epi8(_mm512_packs_epi16(a, b), constants.zero);
    return _mm512_permutexvar_epi32(constants.lane_order, packed);
}

inline __m512i dot_64(__m512i sum, __m512i act, const int8_t* weights) {
    __m512i w = _mm512_load_si512(weights);
#if defined(KASTELO_ARCH_VNNI512)
    return _mm512_dpbusd_epi32(sum, act, w);
#else
    // The byte multiply reads its first operand as unsigned, so the activations must come first. A
    // pair sums to at most 2 * 127 * 128 = 32512 in magnitude, so the 16-bit saturation never
    // acts.
    return _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_maddubs_epi16(act, w), constants.ones));
#endif
}

int32_t half_sum(const int16_t* acc, const int8_t* weights) {
    __m512i sum = constants.zero;
    for (int i = 0; i < ft_outputs; i += 64) sum = dot_64(sum, activate_64(acc + i), weights + i);
    return _mm512_reduce_add_epi32(sum);
}
#elif defined(KASTELO_SIMD_256)
inline __m256i activate_32(const int16_t* acc) {
    __m256i a = _mm256_srai_epi16(_mm256_load_si256((const __m256i*)acc), 1);
    __m256i b = _mm256_srai_epi16(_mm256_load_si256((const __m256i*)(acc + 16)), 1);
    __m256i packed = _mm256_max_epi8(_mm256_packs_epi16(a, b), _mm256_setzero_si256());
    return _mm256_permute4x64_epi64(packed, 0xD8);   // 64-bit lanes 0, 2, 1, 3
}

inline __m256i dot_32(__m256i sum, __m256i act, const int8_t* weights) {
    __m256i w = _mm256_load_si256((const __m256i*)weights);
#if defined(KASTELO_ARCH_VNNI256)
    return _mm256_dpbusd_avx_epi32(sum, act, w);
#else
    return _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_maddubs_epi16(act, w), _mm256_set1_epi16(1)));
#endif
}

int32_t half_sum(const int16_t* acc, const int8_t* weights) {
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < ft_outputs; i += 32) sum = dot_32(sum, activate_32(acc + i), weights + i);
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}
#elif defined(KASTELO_SIMD_128) || defined(KASTELO_SIMD_SSE2)
// Folds the upper half onto the lower, then neighbour onto neighbour: 1, 2, 3, 4 becomes 4, 6, 4,
// 6 and then 10 in every lane.
inline int32_t horizontal_sum(__m128i s) {
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

#if defined(KASTELO_SIMD_128)
int32_t half_sum(const int16_t* acc, const int8_t* weights) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < ft_outputs; i += 16) {
        __m128i a = _mm_srai_epi16(_mm_load_si128((const __m128i*)(acc + i)), 1);
        __m128i b = _mm_srai_epi16(_mm_load_si128((const __m128i*)(acc + i + 8)), 1);
        // With a single 128-bit lane the pack keeps the order, so no permutation follows.
        __m128i act = _mm_max_epi8(_mm_packs_epi16(a, b), _mm_setzero_si128());
        __m128i pairs = _mm_maddubs_epi16(act, _mm_load_si128((const __m128i*)(weights + i)));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pairs, ones));
    }
    return horizontal_sum(sum);
}
#else
// The baseline holds activations and weights at 16 bits.
struct OutputConstants {
    __m128i zero;
    __m128i max_activation;
};
OutputConstants constants;
// Widened copy of out_weights_copy, since SSE2 has no unsigned-by-signed byte multiply. It is
// stale after a weight change until init_output_kernel runs again.
alignas(64) int16_t out_weights_wide[out_buckets][out_inputs];

int32_t half_sum(const int16_t* acc, const int16_t* weights) {
    __m128i sum = constants.zero;
    for (int i = 0; i < ft_outputs; i += 8) {
        __m128i a = _mm_srai_epi16(_mm_load_si128((const __m128i*)(acc + i)), 1);
        a = _mm_max_epi16(_mm_min_epi16(a, constants.max_activation), constants.zero);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(a, _mm_load_si128((const __m128i*)(weights + i))));
    }
    return horizontal_sum(sum);
}
#endif
#elif defined(KASTELO_SIMD_NEON)
inline int8x16_t activate_16(const int16_t* acc) {
    int8x16_t a = vcombine_s8(vqshrn_n_s16(vld1q_s16(acc), 1), vqshrn_n_s16(vld1q_s16(acc + 8), 1));
    return vmaxq_s8(a, vdupq_n_s8(0));
}

int32_t half_sum(const int16_t* acc, const int8_t* weights) {
    int32x4_t sum = vdupq_n_s32(0);
    for (int i = 0; i < ft_outputs; i += 16) {
        int8x16_t act = activate_16(acc + i);
        int8x16_t w = vld1q_s8(weights + i);
#if defined(KASTELO_ARCH_ARMV82A)
        sum = vdotq_s32(sum, act, w);
#else
        // Adds the products of values i and i + 8 in one 16-bit lane; the pairing does not affect
        // the total, and 32512 still fits.
        int16x8_t pairs = vmlal_high_s8(vmull_s8(vget_low_s8(act), vget_low_s8(w)), act, w);
        sum = vpadalq_s16(sum, pairs);
#endif
    }
    return vaddvq_s32(sum);
}
#endif

}  // namespace

// us takes the first 1536 weights of the row and them the rest, so swapping the halves changes the
// result. bucket must be 0..7, and the bias is left to the caller.
int32_t output_sum(const int16_t* us, const int16_t* them, int bucket) {
#if defined(KASTELO_SIMD_SSE2)
    const int16_t* row = out_weights_wide[bucket];
#else
    const int8_t* row = out_weights_copy[bucket];
#endif
    return half_sum(us, row) + half_sum(them, row + ft_outputs);
}

int32_t output_sum_scalar(const int16_t* us, const int16_t* them, int bucket) {
    const int8_t* row = out_weights_copy[bucket];
    int32_t sum = 0;
    for (int i = 0; i < ft_outputs; i++) {
        sum += activation(us[i]) * row[i];
        sum += activation(them[i]) * row[ft_outputs + i];
    }
    return sum;
}

// Needs out_weights_copy filled beforehand in the SSE2 build; in builds with neither constants nor
// widened weights it does nothing.
void init_output_kernel() {
#if defined(KASTELO_SIMD_512)
    constants.zero = _mm512_setzero_si512();
    // The pack leaves 64-bit blocks as a0 b0 a1 b1 a2 b2 a3 b3; this order takes the four a blocks
    // first, then the b blocks, so activations line up with their weights again.
    constants.lane_order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    constants.ones = _mm512_set1_epi16(1);
#elif defined(KASTELO_SIMD_SSE2)
    constants.zero = _mm_setzero_si128();
    constants.max_activation = _mm_set1_epi16(activation_max);
    for (int b = 0; b < out_buckets; b++)
        for (int i = 0; i < out_inputs; i++) out_weights_wide[b][i] = out_weights_copy[b][i];
#endif
}
