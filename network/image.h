#pragma once
// The packed network image: its layout, the image the network reads, and the start-up test.

#include <cstddef>
#include <cstdint>

constexpr int ft_inputs = 20480;       // feature rows: 32 king buckets x 10 piece kinds x 64 squares
constexpr int ft_outputs = 1536;       // first-layer neurons per perspective
constexpr int out_inputs = 2 * ft_outputs;
constexpr int out_buckets = 8;

// Byte offsets of the image fields; multi-byte fields are little-endian.
constexpr size_t image_ft_weights_offset = 0;
constexpr size_t image_ft_biases_offset = 47185920;
constexpr size_t image_out_weights_offset = 47188992;
constexpr size_t image_out_biases_offset = 47213568;
constexpr size_t image_l1_fraction_offset = 47213600;
constexpr size_t image_l2_fraction_offset = 47213604;
constexpr size_t image_read_size = 47213608;   // what the program reads; a 24-byte zero trailer follows

constexpr size_t packed_row_bytes = ft_outputs / 2 * 3;  // 12-bit weights, two in three bytes
constexpr int weight_offset = 1024;                      // a packed value v stands for v - 1024

constexpr int32_t l1_fraction_bits = 4;   // the evaluation's fixed point is built for these
constexpr int32_t l2_fraction_bits = 3;

// The image the network reads: the embedded one unless a test supplies another (64-byte aligned,
// at least image_read_size bytes). init_network must run again after a change.
extern const uint8_t* network_image;

int32_t image_i32(size_t offset);
const int16_t* image_ft_biases();
const int32_t* image_out_biases();

// Start-up test of the two fraction-bit fields: prints the message of the first wrong one and
// returns false.
bool network_image_test();
