#pragma once
// Read-only data carried in the executable: the network image and the compiled-in tablebase
// files, each placed at a 64-byte boundary by the build.

#include <cstdint>

constexpr int embedded_tb_file_count = 70;
constexpr uint64_t network_image_size = 47213632;

extern "C" {
extern const unsigned char kastelo_network_image[];
extern const unsigned char kastelo_network_image_end[];
extern const unsigned char kastelo_tb_region_begin[];
extern const unsigned char kastelo_tb_region_end[];
// Byte offset of each compiled-in tablebase file from kastelo_tb_region_begin, in name order.
extern const uint32_t kastelo_tb_file_offsets[embedded_tb_file_count];
}
