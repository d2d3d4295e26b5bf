/*
 * Reads fields of the network image through one replaceable pointer, which starts at the embedded
 * data, and checks its two fraction-bit fields against the constants the evaluation is built for.
 */
#include "network/image.h"

#include <cstdio>
#include <cstring>

#include "data/embedded.h"

const uint8_t* network_image = kastelo_network_image;

int32_t image_i32(size_t offset) {
    int32_t value;
    std::memcpy(&value, network_image + offset, sizeof value);
    return value;
}

const int16_t* image_ft_biases() {
    // Read in place, not copied: the offset is a multiple of 64, so the biases keep the image's
    // alignment.
    return reinterpret_cast<const int16_t*>(network_image + image_ft_biases_offset);
}

const int32_t* image_out_biases() {
    return reinterpret_cast<const int32_t*>(network_image + image_out_biases_offset);
}

bool network_image_test() {
    int32_t l1 = image_i32(image_l1_fraction_offset);
    if (l1 != l1_fraction_bits) {
        std::printf("Bit decimali L1 non corretti! Valore corretto %d\n", l1);
        std::fflush(stdout);
        return false;
    }
    int32_t l2 = image_i32(image_l2_fraction_offset);
    if (l2 != l2_fraction_bits) {
        std::printf("Bit decimali L2 non corretti! Valore corretto %d\n", l2);
        std::fflush(stdout);
        return false;
    }
    return true;
}
