#pragma once
// The unpacked network weights, shared read-only by all search threads after init_network.

#include <cstddef>
#include <cstdint>

#include "network/image.h"

// One 16-bit row per feature index; on Linux in transparent huge pages where the system allows.
extern int16_t ft_weights[ft_inputs][ft_outputs];
extern int8_t out_weights_copy[out_buckets][out_inputs];  // one row per output bucket

// Copies the output weights, unpacks the first-layer rows (in a few short-lived threads) and
// prepares the output kernel.
void init_network();

// The 12-bit rule, byte by byte: count weights (even) from count / 2 * 3 packed bytes.
void unpack_weights_scalar(const uint8_t* packed, int16_t* weights, size_t count);
// The same with this build's vector instructions; count is a multiple of 64 and weights
// is 64-byte aligned.
void unpack_weights(const uint8_t* packed, int16_t* weights, size_t count);
