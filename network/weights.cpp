#include "network/weights.h"

#include <pthread.h>

#include <cstring>

#include "network/output.h"
#include "network/simd.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t huge_page_bytes = size_t(2) << 20;   // a transparent huge page (4 KiB base pages)

#if defined(__linux__)
// The rows start on a huge page, so that all of them can be backed by huge pages: 30 page faults
// instead of 15,360 for the 60 MiB.
constexpr size_t weights_alignment = huge_page_bytes;
#else
constexpr size_t weights_alignment = 64;   // PE objects allow no more than 8 KiB
#endif

}  // namespace

alignas(weights_alignment) int16_t ft_weights[ft_inputs][ft_outputs];
alignas(64) int8_t out_weights_copy[out_buckets][out_inputs];

namespace {

constexpr size_t weights_per_step = 64;   // one loop step: 96 packed bytes
constexpr size_t bytes_per_step = weights_per_step / 2 * 3;

#if defined(KASTELO_SIMD_512) || defined(KASTELO_SIMD_256) || defined(KASTELO_SIMD_128)
// Byte order that turns each packed group b0 b1 b2 into the 16-bit lanes b0:b1 and b1:b2;
// the first value is then the lane shifted right by 4, the second its low 12 bits. The second
// row serves 12 groups that start 4 bytes into the register.
constexpr int8_t group_pick[2][16] = {
    {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10},
    {5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14},
};
#endif

#if defined(KASTELO_SIMD_512)
// 48 packed bytes to 32 weights: twelve 32-bit words spread to three per 128-bit lane.
inline __m512i unpack_32(const uint8_t* packed) {
    const __m512i spread = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
    const __m512i pick = _mm512_broadcast_i32x4(_mm_loadu_si128((const __m128i*)group_pick[0]));
    __m512i v = _mm512_maskz_loadu_epi32(0x0FFF, packed);
    v = _mm512_shuffle_epi8(_mm512_permutexvar_epi32(spread, v), pick);
    __m512i w = _mm512_mask_blend_epi16(0xAAAAAAAA, _mm512_srli_epi16(v, 4),
                                        _mm512_and_si512(v, _mm512_set1_epi16(0x0FFF)));
    return _mm512_sub_epi16(w, _mm512_set1_epi16(weight_offset));
}

void unpack_step(const uint8_t* packed, int16_t* weights) {
    _mm512_store_si512(weights, unpack_32(packed));
    _mm512_store_si512(weights + 32, unpack_32(packed + 48));
}
#elif defined(KASTELO_SIMD_256)
// 24 packed bytes to 16 weights: bytes 0..15 in the low lane, bytes 8..23 in the high lane.
inline __m256i unpack_16(const uint8_t* packed) {
    const __m256i pick = _mm256_loadu_si256((const __m256i*)group_pick);
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)packed)),
                                        _mm_loadu_si128((const __m128i*)(packed + 8)), 1);
    v = _mm256_shuffle_epi8(v, pick);
    __m256i w = _mm256_blend_epi16(_mm256_srli_epi16(v, 4), _mm256_and_si256(v, _mm256_set1_epi16(0x0FFF)), 0xAA);
    return _mm256_sub_epi16(w, _mm256_set1_epi16(weight_offset));
}

void unpack_step(const uint8_t* packed, int16_t* weights) {
    for (int k = 0; k < 4; k++)
        _mm256_store_si256((__m256i*)(weights + 16 * k), unpack_16(packed + 24 * k));
}
#elif defined(KASTELO_SIMD_128)
// 12 packed bytes to 8 weights; pick_row 1 serves groups that start 4 bytes in.
inline __m128i unpack_8(const uint8_t* load, int pick_row) {
    __m128i v = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)load),
                                 _mm_loadu_si128((const __m128i*)group_pick[pick_row]));
    __m128i w = _mm_blend_epi16(_mm_srli_epi16(v, 4), _mm_and_si128(v, _mm_set1_epi16(0x0FFF)), 0xAA);
    return _mm_sub_epi16(w, _mm_set1_epi16(weight_offset));
}

void unpack_step(const uint8_t* packed, int16_t* weights) {
    for (int k = 0; k < 4; k++) {
        _mm_store_si128((__m128i*)(weights + 16 * k), unpack_8(packed + 24 * k, 0));
        _mm_store_si128((__m128i*)(weights + 16 * k + 8), unpack_8(packed + 24 * k + 8, 1));
    }
}
#elif defined(KASTELO_SIMD_SSE2)
inline uint32_t load_u32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// 12 packed bytes to 8 weights: one group per 32-bit lane (b0 in the low byte), then both
// values by shifts and masks, the first into the low 16 bits of the lane.
inline __m128i unpack_8(const uint8_t* p) {
    __m128i x = _mm_setr_epi32(int(load_u32(p)), int(load_u32(p + 3)), int(load_u32(p + 6)),
                               int(load_u32(p + 8) >> 8));
    __m128i first = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(x, 4), _mm_set1_epi32(0xFF0)),
                                 _mm_and_si128(_mm_srli_epi32(x, 12), _mm_set1_epi32(0xF)));
    __m128i second = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0xF00)),
                                  _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0xFF)));
    __m128i w = _mm_or_si128(first, _mm_slli_epi32(second, 16));
    return _mm_sub_epi16(w, _mm_set1_epi16(weight_offset));
}

void unpack_step(const uint8_t* packed, int16_t* weights) {
    for (int k = 0; k < 8; k++) _mm_store_si128((__m128i*)(weights + 8 * k), unpack_8(packed + 12 * k));
}
#elif defined(KASTELO_SIMD_NEON)
// 48 packed bytes to 32 weights: the three-way load separates b0, b1 and b2 of 16 groups.
inline void unpack_half(uint8x8_t b0, uint8x8_t b1, uint8x8_t b2, int16_t* weights) {
    const int16x8_t offset = vdupq_n_s16(weight_offset);
    uint16x8_t first = vorrq_u16(vshll_n_u8(b0, 4), vmovl_u8(vshr_n_u8(b1, 4)));
    uint16x8_t second = vorrq_u16(vshll_n_u8(vand_u8(b1, vdup_n_u8(15)), 8), vmovl_u8(b2));
    int16x8x2_t pair = {{vsubq_s16(vreinterpretq_s16_u16(first), offset),
                         vsubq_s16(vreinterpretq_s16_u16(second), offset)}};
    vst2q_s16(weights, pair);
}

void unpack_step(const uint8_t* packed, int16_t* weights) {
    for (int k = 0; k < 2; k++) {
        uint8x16x3_t b = vld3q_u8(packed + 48 * k);
        unpack_half(vget_low_u8(b.val[0]), vget_low_u8(b.val[1]), vget_low_u8(b.val[2]), weights + 32 * k);
        unpack_half(vget_high_u8(b.val[0]), vget_high_u8(b.val[1]), vget_high_u8(b.val[2]),
                    weights + 32 * k + 16);
    }
}
#endif

// Start-up unpacks the rows in a few threads. The kernel clears each new page in the thread that
// first writes it, and that clearing is most of the start-up cost, so it is shared out too. Four
// threads cut the unpacking time by half or more on a busy 8-core machine; eight gave no more.
constexpr int unpack_threads = 4;
// Slices begin on whole huge pages of rows, which are also whole loop steps.
constexpr size_t slice_unit = huge_page_bytes / sizeof(int16_t);
static_assert(slice_unit % weights_per_step == 0);

struct UnpackSlice {
    const uint8_t* packed;
    int16_t* weights;
    size_t count;
};

void* unpack_slice(void* slice) {
    const UnpackSlice* s = static_cast<const UnpackSlice*>(slice);
    unpack_weights(s->packed, s->weights, s->count);
    return nullptr;
}

// Slice k in thread k, slice 0 in the caller; a slice whose thread cannot start is unpacked here.
void unpack_rows() {
    constexpr size_t total = size_t(ft_inputs) * ft_outputs;
    constexpr size_t units = total / slice_unit;
    UnpackSlice slices[unpack_threads];
    pthread_t threads[unpack_threads];
    bool started[unpack_threads] = {};
    for (int k = 0; k < unpack_threads; k++) {
        const size_t begin = units * k / unpack_threads * slice_unit;
        const size_t end = k + 1 == unpack_threads ? total : units * (k + 1) / unpack_threads * slice_unit;
        slices[k] = {network_image + image_ft_weights_offset + begin / 2 * 3, &ft_weights[0][0] + begin, end - begin};
    }
    for (int k = 1; k < unpack_threads; k++)
        started[k] = pthread_create(&threads[k], nullptr, unpack_slice, &slices[k]) == 0;
    unpack_slice(&slices[0]);
    for (int k = 1; k < unpack_threads; k++) {
        if (started[k]) pthread_join(threads[k], nullptr);
        else unpack_slice(&slices[k]);
    }
}

}  // namespace

void unpack_weights_scalar(const uint8_t* packed, int16_t* weights, size_t count) {
    for (size_t j = 0; j < count / 2; j++) {
        const uint8_t* b = packed + 3 * j;
        weights[2 * j] = int16_t((b[0] << 4 | b[1] >> 4) - weight_offset);
        weights[2 * j + 1] = int16_t(((b[1] & 15) << 8 | b[2]) - weight_offset);
    }
}

void unpack_weights(const uint8_t* packed, int16_t* weights, size_t count) {
    for (size_t i = 0; i < count; i += weights_per_step, packed += bytes_per_step) unpack_step(packed, weights + i);
}

void init_network() {
#if defined(__linux__)
    // Before the first write; where transparent huge pages are off, the rows keep small pages.
    madvise(ft_weights, sizeof ft_weights, MADV_HUGEPAGE);
#endif
    std::memcpy(out_weights_copy, network_image + image_out_weights_offset, sizeof out_weights_copy);
    unpack_rows();
    init_output_kernel();
}
