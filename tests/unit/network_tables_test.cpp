// The small rules of the network: 12-bit unpacking, activation, output bucket, scaling and clamp.
#include <gtest/gtest.h>

#include "network/output.h"
#include "network/weights.h"

// Three bytes hold two 12-bit values, high bits first, each stored 1024 too large: 12 34 56 splits
// into 0x123 = 291 and 0x456 = 1110, giving -733 and 86.
TEST(NetworkTables, TwelveBitUnpacking) {
    struct Case {
        uint8_t bytes[3];
        int16_t first, second;
    };
    const Case cases[] = {
        {{0x12, 0x34, 0x56}, -733, 86},
        {{0x00, 0x00, 0x00}, -1024, -1024},
        {{0xFF, 0xFF, 0xFF}, 3071, 3071},
        {{0x40, 0x04, 0x00}, 0, 0},
        {{0x3F, 0xF3, 0xFF}, -1, -1},
    };
    for (const Case& c : cases) {
        int16_t w[2];
        unpack_weights_scalar(c.bytes, w, 2);
        EXPECT_EQ(w[0], c.first) << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
        EXPECT_EQ(w[1], c.second) << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
}

// Negative inputs give 0; the others are halved, rounding down, and stop at 127, so 253 gives 126
// while 254 and 255 both give 127.
TEST(NetworkTables, Activation) {
    const int cases[][2] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {253, 126}, {254, 127},
                            {255, 127}, {32767, 127}, {-32768, 0}};
    for (const auto& c : cases) EXPECT_EQ(activation(int16_t(c[0])), c[1]) << c[0];
}

TEST(NetworkTables, OutputBucket) {
    const int cases[][2] = {{2, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {16, 3}, {17, 4}, {32, 7}};
    for (const auto& c : cases) {
        uint64_t occupied = c[0] == 64 ? ~0ULL : (1ULL << c[0]) - 1;
        // The set bits are moved to the top of the board because only their number may matter. The
        // rows fit (n - 1) / 4.
        EXPECT_EQ(output_bucket(occupied << (64 - c[0])), c[1]) << c[0] << " pieces";
    }
}

// Division by 64 rounds toward zero, so -63 gives 0 where an arithmetic shift would give -1.
// 1649088 / 64 is 25767, the first value cut to 25766.
TEST(NetworkTables, ScalingAndClamp) {
    const int32_t cases[][2] = {{0, 0}, {63, 0}, {-63, 0}, {64, 1}, {-64, -1}, {-65, -1}, {127, 1},
                                {1649087, 25766}, {1649088, 25766}, {-1649087, -25766},
                                {-1649088, -25766}, {INT32_MAX, 25766}, {INT32_MIN, -25766}};
    for (const auto& c : cases) EXPECT_EQ(scale_output(c[0]), c[1]) << c[0];
}
