// This build's vector kernels against the plain forms: unpacking, row arithmetic, output layer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "network/accumulate.h"
#include "network/output.h"
#include "network/weights.h"
#include "network_test_image.h"

namespace {

struct alignas(64) Half {
    int16_t v[ft_outputs];
};

// Accumulator values that sit on every edge of the activation, then random ones.
void fill_half(Half& h, uint64_t& state) {
    const int16_t edges[] = {-32768, -2, -1, 0, 1, 2, 3, 253, 254, 255, 256, 32767};
    for (int i = 0; i < ft_outputs; i++) {
        uint64_t r = test_random(state);
        h.v[i] = r % 4 == 0 ? edges[(r >> 8) % 12] : r % 4 == 1 ? int16_t(r >> 16) : int16_t((r >> 16) % 600 - 100);
    }
}

}  // namespace

TEST(NetworkKernels, VectorUnpackingEqualsByteRule) {
    // Random bytes and the three-byte groups at the ends of the value range.
    constexpr size_t count = 64 * 40;
    std::vector<uint8_t> packed(count / 2 * 3);
    uint64_t state = 77;
    for (size_t i = 0; i < packed.size(); i++) packed[i] = uint8_t(test_random(state));
    for (size_t i = 0; i < 96; i++) packed[i] = i % 2 ? 0xFF : 0x00;
    alignas(64) static int16_t vector_form[count], byte_form[count];
    unpack_weights(packed.data(), vector_form, count);
    unpack_weights_scalar(packed.data(), byte_form, count);
    for (size_t i = 0; i < count; i++) ASSERT_EQ(vector_form[i], byte_form[i]) << "weight " << i;
}

// Every row, so that the seams between the slices that start-up unpacks in separate threads
// (which fall inside rows) are covered.
TEST(NetworkKernels, InitNetworkUnpacksEveryRowInOrder) {
    use_network_image(random_network_image());
    static int16_t expected[ft_outputs];
    for (int f = 0; f < ft_inputs; f++) {
        unpack_weights_scalar(network_image + size_t(f) * packed_row_bytes, expected, ft_outputs);
        if (std::memcmp(ft_weights[f], expected, sizeof expected) == 0) continue;
        for (int j = 0; j < ft_outputs; j++) ASSERT_EQ(ft_weights[f][j], expected[j]) << "row " << f << " weight " << j;
    }
    EXPECT_EQ(std::memcmp(out_weights_copy, network_image + image_out_weights_offset, sizeof out_weights_copy), 0);
}

TEST(NetworkKernels, RowArithmeticEqualsScalarAndWraps) {
    use_network_image(random_network_image());
    uint64_t state = 99;
    static Half src, vector_form, scalar_form;
    fill_half(src, state);
    const int counts[][2] = {{0, 0}, {1, 1}, {1, 2}, {0, 1}, {3, 0}, {30, 0}, {12, 17}};
    for (const auto& c : counts) {
        const int16_t* add[32];
        const int16_t* sub[32];
        for (int i = 0; i < c[0]; i++) add[i] = ft_weights[test_random(state) % ft_inputs];
        for (int i = 0; i < c[1]; i++) sub[i] = ft_weights[test_random(state) % ft_inputs];
        apply_rows(vector_form.v, src.v, add, c[0], sub, c[1]);
        apply_rows_scalar(scalar_form.v, src.v, add, c[0], sub, c[1]);
        for (int j = 0; j < ft_outputs; j++)
            ASSERT_EQ(vector_form.v[j], scalar_form.v[j]) << c[0] << " adds, " << c[1] << " subs, lane " << j;
    }
    // Adding rows past 16 bits and taking them off again restores every lane.
    const int16_t* rows[30];
    for (int i = 0; i < 30; i++) rows[i] = ft_weights[test_random(state) % ft_inputs];
    apply_rows(vector_form.v, src.v, rows, 30, nullptr, 0);
    apply_rows(vector_form.v, vector_form.v, nullptr, 0, rows, 30);
    EXPECT_EQ(std::memcmp(vector_form.v, src.v, sizeof src.v), 0);
}

TEST(NetworkKernels, OutputLayerEqualsScalar) {
    use_network_image(random_network_image());
    uint64_t state = 1234;
    static Half us, them;
    for (int round = 0; round < 20; round++) {
        fill_half(us, state);
        fill_half(them, state);
        for (int b = 0; b < out_buckets; b++)
            ASSERT_EQ(output_sum(us.v, them.v, b), output_sum_scalar(us.v, them.v, b)) << "round " << round << " bucket " << b;
    }
}

TEST(NetworkKernels, OutputLayerAtTheExtremes) {
    // All activations 127 against all weights -128 or 127: the largest pair sums and totals.
    use_network_image(random_network_image());
    static Half full;
    for (int16_t& v : full.v) v = 32767;
    for (int8_t w : {int8_t(-128), int8_t(127)}) {
        std::memset(out_weights_copy[3], w, sizeof out_weights_copy[3]);
        init_output_kernel();
        EXPECT_EQ(output_sum(full.v, full.v, 3), out_inputs * 127 * w);
        EXPECT_EQ(output_sum_scalar(full.v, full.v, 3), out_inputs * 127 * w);
    }
    std::memcpy(out_weights_copy, network_image + image_out_weights_offset, sizeof out_weights_copy);
    init_output_kernel();
}
