#pragma once
// Which vector family the network kernels of this build use.

#if defined(KASTELO_ARCH_VNNI512) || defined(KASTELO_ARCH_AVX512)
#define KASTELO_SIMD_512 1
#elif defined(KASTELO_ARCH_VNNI256) || defined(KASTELO_ARCH_BMI2) || defined(KASTELO_ARCH_WIN_AVX2)
#define KASTELO_SIMD_256 1
#elif defined(KASTELO_ARCH_SSE42)
#define KASTELO_SIMD_128 1
#elif defined(KASTELO_ARCH_SSE2)
#define KASTELO_SIMD_SSE2 1
#elif defined(KASTELO_ARCH_ARMV82A) || defined(KASTELO_ARCH_ARMV8A)
#define KASTELO_SIMD_NEON 1
#else
#error "no build variant defined"
#endif

#if defined(KASTELO_SIMD_NEON)
#include <arm_neon.h>
#else
// GCC 12 reports its own AVX-512 intrinsic headers as using uninitialized values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

// Width in bytes of the vectors that hold accumulator chunks.
#if defined(KASTELO_SIMD_512)
constexpr int simd_bytes = 64;
#elif defined(KASTELO_SIMD_256)
constexpr int simd_bytes = 32;
#else
constexpr int simd_bytes = 16;
#endif
