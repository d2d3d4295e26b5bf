#pragma once
// Test images for the network: a random image whose weights make accumulators wrap past 16 bits
// and push activations into both clamps, the hand-made image, and switching between images.

#include <cstdint>
#include <cstring>

#include "data/embedded.h"
#include "network/image.h"
#include "network/weights.h"
#include "tools/handmade_network.h"

inline uint64_t test_random(uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
}

inline void put_image_i32(uint8_t* image, size_t offset, int32_t value) {
    std::memcpy(image + offset, &value, sizeof value);
}

// Random packed weights (the full range -1024..3071), biases, output weights and biases; output
// biases up to 2^21 in size, so that some scores reach the clamp.
inline const uint8_t* random_network_image() {
    alignas(64) static uint8_t image[image_read_size];
    static bool made = false;
    if (made) return image;
    made = true;
    uint64_t state = 0x5eed0f4e7e57ULL;
    for (size_t i = 0; i + 8 <= image_read_size; i += 8) {
        uint64_t r = test_random(state);
        std::memcpy(image + i, &r, 8);
    }
    for (int b = 0; b < out_buckets; b++)
        put_image_i32(image, image_out_biases_offset + 4 * b, int32_t(test_random(state) % (1 << 22)) - (1 << 21));
    put_image_i32(image, image_l1_fraction_offset, l1_fraction_bits);
    put_image_i32(image, image_l2_fraction_offset, l2_fraction_bits);
    return image;
}

// Points the network at image and unpacks it, unless it is the image already in use.
inline void use_network_image(const uint8_t* image) {
    static const uint8_t* unpacked = nullptr;
    network_image = image;
    if (unpacked == image) return;
    init_network();
    unpacked = image;
}

inline void use_embedded_network() { use_network_image(kastelo_network_image); }

// The hand-made image, whatever the build embeds: the search tests rely on its plain values.
inline const uint8_t* handmade_network_image() {
    alignas(64) static uint8_t image[handmade_image_size];
    static bool made = false;
    if (!made) make_handmade_network(image);
    made = true;
    return image;
}

inline void use_handmade_network() { use_network_image(handmade_network_image()); }
