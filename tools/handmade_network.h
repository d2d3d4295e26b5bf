// The hand-made network image: material and piece-square values, tapered through the output
// buckets, knowing nothing about the king. The tests run the search on it; the build embeds it
// when no trained image is at hand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/image.h"

constexpr size_t handmade_image_size = image_read_size + 24;   // with the zero trailer

// False when some neuron could leave the linear range of the clipped activation.
bool handmade_network_fits();
// Writes the image into handmade_image_size bytes; the same on every run.
void make_handmade_network(uint8_t* image);
