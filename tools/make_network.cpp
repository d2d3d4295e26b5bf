// Writes the network image embedded in the engine: an image of the engine's format with
// all weights zero (a neutral evaluation) and the two fraction-bit fields set.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t image_size = 47213632;
constexpr size_t l1_fraction_offset = 47213600;
constexpr size_t l2_fraction_offset = 47213604;

void put_i32(std::vector<unsigned char>& image, size_t offset, int32_t value) {
    for (int i = 0; i < 4; i++) image[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> image(image_size, 0);
    // Packed 12-bit weights store value + 1024; 0x40 0x04 0x00 packs two zero weights.
    for (size_t j = 0; j + 3 <= 47185920; j += 3) {
        image[j] = 0x40;
        image[j + 1] = 0x04;
        image[j + 2] = 0x00;
    }
    put_i32(image, l1_fraction_offset, 4);
    put_i32(image, l2_fraction_offset, 3);
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(image.data(), 1, image.size(), out) != image.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
