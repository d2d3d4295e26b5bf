// Writes the hand-made network image (tools/handmade_network.h) to a file.
#include <cstdio>
#include <vector>

#include "tools/handmade_network.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    // Comes before the output is opened, so a failed check leaves an existing file untouched.
    if (!handmade_network_fits()) {
        std::fprintf(stderr, "a neuron would leave the linear range\n");
        return 1;
    }
    std::vector<uint8_t> image(handmade_image_size);
    make_handmade_network(image.data());
    FILE* out = std::fopen(argv[1], "wb");
    // A null stream stops the chain before fwrite; fclose counts too, since buffered bytes may
    // reach the disk only then.
    if (!out || std::fwrite(image.data(), 1, image.size(), out) != image.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
