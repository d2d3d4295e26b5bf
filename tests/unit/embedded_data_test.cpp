/*
 * Checks that the data linked into the program is laid out as its readers expect, with the network
 * image and each tablebase file starting on a 64-byte address, sizes and offsets consistent, and
 * the right magic bytes at the start of every file.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "data/embedded.h"

namespace {

constexpr uint8_t wdl_magic[4] = {0x71, 0xE8, 0x23, 0x5D};
constexpr uint8_t dtz_magic[4] = {0xD7, 0x66, 0x0C, 0xA5};

TEST(EmbeddedData, NetworkImageIsAlignedAndWhole) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kastelo_network_image) % 64, 0u);
    EXPECT_EQ(uint64_t(kastelo_network_image_end - kastelo_network_image), network_image_size);
}

TEST(EmbeddedData, TablebaseFilesSitOn64ByteBoundariesInOneRegion) {
    const uint64_t region_size = uint64_t(kastelo_tb_region_end - kastelo_tb_region_begin);
    EXPECT_EQ(kastelo_tb_file_offsets[0], 0u);
    for (int i = 0; i < embedded_tb_file_count; i++) {
        // Strictly rising offsets rule out two files sharing a start.
        if (i > 0) {
            EXPECT_GT(kastelo_tb_file_offsets[i], kastelo_tb_file_offsets[i - 1]);
        }
        EXPECT_LT(kastelo_tb_file_offsets[i], region_size);
        const uint8_t* file = kastelo_tb_region_begin + kastelo_tb_file_offsets[i];
        // The address is tested, not the offset, so the region's own start must be aligned too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(file) % 64, 0u) << i;
        const uint8_t* magic = i % 2 == 0 ? wdl_magic : dtz_magic;  // .rtbw before .rtbz
        for (int b = 0; b < 4; b++) EXPECT_EQ(file[b], magic[b]) << "file " << i << " byte " << b;
    }
}

}  // namespace
