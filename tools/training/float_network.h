// The trainer's float model of the network and its exact export to the engine's integer image.
//
// In normalised units: acc = bias + the sum of the active rows (each row the shared row of its piece
// kind and square plus the row of its king group), x = clamp(acc, 0, 1) for the 1536 neurons of
// each perspective (side to move first), out = 254 * sum(x_i * v_i) + c with the output row v and
// bias c of the position's output bucket, in centipawns. The image holds round(254 * w) for the
// first layer, round(128 * v) for the output weights and round(64 * c) for the output biases: the
// engine's clamp(acc_int >> 1, 0, 127) is about 127 * x, and (sum(127 x * 128 v) + 64 c) / 64 is
// 254 * sum(x * v) + c.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/feature_index.h"
#include "network/image.h"

constexpr int shared_rows = bucket_stride;       // piece kind x square, the same in every king bucket
constexpr float ft_scale = 254.0f;               // first-layer weights and biases
constexpr float out_scale = 128.0f;              // output weights
constexpr float out_bias_scale = 64.0f;          // output biases
constexpr float activation_scale = 254.0f;       // out = 254 * sum(x * v) + c
// 30 active rows of at most 503 plus a bias of at most 503 stay inside 16 bits: the accumulator
// never wraps, and the 12-bit range of the image (-1024..3071) is never reached.
constexpr int ft_clip_int = 503;
constexpr float ft_clip = ft_clip_int / ft_scale;
constexpr float out_min = -1.0f, out_max = 127.0f / 128.0f;

// King groups: the king buckets whose rows are trained together. With 32 groups every bucket has
// rows of its own; the coarse grouping keeps the king's rank (1, 2, 3-4, 5-8) and, on the first rank,
// whether it stands on the wing (files a-b / g-h) or in the centre; with none, every bucket holds the
// shared rows alone.
constexpr int all_king_groups = king_buckets;
constexpr int coarse_king_groups = 5;
int king_group(int groups, int bucket);

struct FloatNetwork {
    int groups = 0;                   // 0, coarse_king_groups or all_king_groups
    std::vector<float> group_rows;    // [groups][640][1536], each group's own part, starting at zero
    std::vector<float> shared;        // [640][1536], the factoriser
    std::vector<float> bias;          // [1536]
    std::vector<float> out_weights;   // [8][3072]
    std::vector<float> out_bias;      // [8]
};

// Small random shared rows, zero group rows and output biases.
void init_float_network(FloatNetwork& net, int groups, uint64_t seed);
bool save_float_network(const FloatNetwork& net, const std::string& path);
bool load_float_network(FloatNetwork& net, const std::string& path);

// Merged first-layer weight j of feature f, as the image will hold it before rounding.
inline float merged_weight(const FloatNetwork& net, int f, int j) {
    float w = net.shared[size_t(f % shared_rows) * ft_outputs + j];
    if (net.groups) {
        size_t row = size_t(king_group(net.groups, f / shared_rows)) * shared_rows + size_t(f % shared_rows);
        w += net.group_rows[row * ft_outputs + j];
    }
    return w;
}

// The float model's score in centipawns, side to move's view.
double float_evaluate(const FloatNetwork& net, const ActiveFeatures& features);

struct QuantisedNetwork {
    std::vector<int16_t> ft;          // [20480][1536]
    std::vector<int16_t> bias;        // [1536]
    std::vector<int8_t> out_weights;  // [8][3072]
    int32_t out_bias[out_buckets];
};

struct QuantiseFigures {
    int64_t ft_at_clip = 0, ft_total = 0;
    int64_t out_at_clip = 0, out_total = 0;
    int64_t largest_row_sum = 0;      // the largest |bias| + 30 x the largest |weight| of one neuron
};

// Rounds and clips the float model into the image's integers. With dither, the first layer is
// rounded up or down at random in proportion to the remainder (seeded, so the same on every run):
// many neurons that carry equal weights, as in a model started from the hand-made image, then
// keep their sum on average instead of all rounding the same way.
void quantise(const FloatNetwork& net, QuantisedNetwork& q, QuantiseFigures& figures, bool dither = false);
// Accumulator halves, in the engine's integer arithmetic (16-bit, wrapping).
void quantised_accumulators(const QuantisedNetwork& q, const ActiveFeatures& features, int16_t acc[2][ft_outputs]);
// The engine's output layer on integer accumulators: the score before the clamp and division, s.
int64_t quantised_output_sum(const QuantisedNetwork& q, const int16_t acc[2][ft_outputs], int bucket);
// The engine's score: s / 64 truncated, clamped to +-25766.
int32_t quantised_evaluate(const QuantisedNetwork& q, const ActiveFeatures& features);

// The integers of an image (at least image_read_size bytes), unpacked by the plain 12-bit rule.
void quantised_from_image(const std::vector<uint8_t>& image, QuantisedNetwork& q);
// The image bytes (image_read_size plus the zero trailer).
std::vector<uint8_t> image_bytes(const QuantisedNetwork& q);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool read_file(const std::string& path, std::vector<uint8_t>& bytes);
