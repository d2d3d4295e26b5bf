// The trainer's float model: initialisation, checkpoints, evaluation and the export to the image.
#include "tools/training/float_network.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Carries the trained float weights through their whole life: seeded start values, checkpoints on
// disk, a float score, and rounding into integers that are packed into the image. The integer side
// runs both ways: quantise and image_bytes go from floats to bytes, while quantised_from_image
// rebuilds the same integers so that quantised_evaluate can score them. Float and integer scoring
// follow the same path, from bias plus active rows per perspective, through a clamp, to the output
// row of the position's bucket. Vectors are flat, so each index is row times width plus column.
constexpr uint32_t checkpoint_magic = 0x4b4e4631;   // "KNF1"
constexpr float init_shared_range = 0.15f;          // 30 rows give accumulators of about +-0.5
constexpr float init_out_range = 0.01f;
constexpr int32_t score_bound = 25766;
constexpr int max_features_per_side = 30;
constexpr uint64_t dither_seed = 20480;

// The element count goes first as 8 bytes, then the raw floats in the host's byte order;
// read_vector relies on exactly this layout.
bool write_vector(FILE* f, const std::vector<float>& v) {
    uint64_t n = v.size();
    return std::fwrite(&n, 8, 1, f) == 1 && std::fwrite(v.data(), 4, n, f) == n;
}

bool read_vector(FILE* f, std::vector<float>& v) {
    uint64_t n = 0;
    if (std::fread(&n, 8, 1, f) != 1) return false;
    v.resize(n);
    return std::fread(v.data(), 4, n, f) == n;
}

// With dither, adding a uniform number in [0, 1) before the floor rounds up with a probability
// equal to the fraction: a scaled 2.25 becomes 3 about a quarter of the time and 2 otherwise.
// Without it, the nearest integer is taken.
int16_t round_clip(float value, float scale, int limit, int64_t* at_clip, std::mt19937_64* dither = nullptr) {
    long r = dither ? long(std::floor(value * scale + std::uniform_real_distribution<float>(0, 1)(*dither)))
                    : std::lround(value * scale);
    // Counts values that land exactly on the limit as well as those beyond it, so the figure is an
    // upper bound on the weights that were changed.
    if (r >= limit || r <= -limit) ++*at_clip;
    return int16_t(std::clamp<long>(r, -limit, limit));
}

}  // namespace

// Buckets number the folded squares four to a rank, so bucket 13 is rank 3, file 1 and falls in
// coarse group 3. Callers must not come here with zero groups; they skip the group rows instead.
int king_group(int groups, int bucket) {
    if (groups == all_king_groups) return bucket;
    int rank = bucket / 4, file = bucket % 4;   // file folded onto a-d
    if (rank == 0) return file < 2 ? 0 : 1;
    return rank == 1 ? 2 : rank < 4 ? 3 : 4;
}

void init_float_network(FloatNetwork& net, int groups, uint64_t seed) {
    // One generator feeds both distributions, shared rows first and output weights second.
    // Changing the order or number of draws changes the network a given seed produces.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> shared(-init_shared_range, init_shared_range);
    std::uniform_real_distribution<float> out(-init_out_range, init_out_range);
    net.groups = groups;
    // Zero group rows make each merged weight start equal to its shared weight. With no groups the
    // vector is empty.
    net.group_rows.assign(size_t(groups) * shared_rows * ft_outputs, 0.0f);
    net.shared.resize(size_t(shared_rows) * ft_outputs);
    for (float& w : net.shared) w = shared(rng);
    net.bias.assign(ft_outputs, 0.0f);
    net.out_weights.resize(size_t(out_buckets) * out_inputs);
    for (float& w : net.out_weights) w = out(rng);
    net.out_bias.assign(out_buckets, 0.0f);
}

bool save_float_network(const FloatNetwork& net, const std::string& path) {
    // Written beside the target and renamed only after everything succeeded, so an interrupted
    // save leaves the earlier checkpoint at path as it was.
    std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    int32_t groups = net.groups;
    bool ok = std::fwrite(&checkpoint_magic, 4, 1, f) == 1 && std::fwrite(&groups, 4, 1, f) == 1 &&
              write_vector(f, net.group_rows) &&
              write_vector(f, net.shared) && write_vector(f, net.bias) && write_vector(f, net.out_weights) &&
              write_vector(f, net.out_bias);
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered data may only reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool load_float_network(FloatNetwork& net, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint32_t magic = 0;
    int32_t groups = 0;
    // The fields must be read in the order save_float_network writes them. The vectors are filled
    // directly in net, so after a false return its contents must not be used.
    bool ok = std::fread(&magic, 4, 1, f) == 1 && magic == checkpoint_magic && std::fread(&groups, 4, 1, f) == 1 &&
              read_vector(f, net.group_rows) &&
              read_vector(f, net.shared) && read_vector(f, net.bias) && read_vector(f, net.out_weights) &&
              read_vector(f, net.out_bias);
    std::fclose(f);
    net.groups = groups;
    // The group count is checked before it enters the size product, so a negative count is refused
    // before its conversion to size_t matters. The sizes must then match the compiled-in
    // dimensions, on which the unchecked indexing elsewhere depends.
    return ok && (groups == 0 || groups == coarse_king_groups || groups == all_king_groups) &&
           net.group_rows.size() == size_t(groups) * shared_rows * ft_outputs && net.shared.size() == size_t(shared_rows) * ft_outputs && net.bias.size() == size_t(ft_outputs) &&
           net.out_weights.size() == size_t(out_buckets) * out_inputs && net.out_bias.size() == size_t(out_buckets);
}

double float_evaluate(const FloatNetwork& net, const ActiveFeatures& features) {
    const float* v = &net.out_weights[size_t(features.output_bucket) * out_inputs];
    double sum = 0;
    std::vector<float> acc(ft_outputs);
    for (int h = 0; h < 2; h++) {
        // Each perspective starts again from the bias; the copy also discards the sums of the
        // previous one.
        acc = net.bias;
        for (int i = 0; i < features.count[h]; i++) {
            // A feature index is king bucket times shared_rows plus the row within the bucket.
            // With 640 rows, feature 1283 is bucket 2, row 3; under the coarse grouping bucket 2
            // belongs to group 1, so its own row is 643.
            int f = features.index[h][i];
            const float* shared = &net.shared[size_t(f % shared_rows) * ft_outputs];
            for (int j = 0; j < ft_outputs; j++) acc[j] += shared[j];
            // Without groups group_rows is empty, so the lookup below must be skipped.
            if (!net.groups) continue;
            size_t row = size_t(king_group(net.groups, f / shared_rows)) * shared_rows + size_t(f % shared_rows);
            const float* own = &net.group_rows[row * ft_outputs];
            for (int j = 0; j < ft_outputs; j++) acc[j] += own[j];
        }
        // The first half of the output row belongs to perspective 0 and the second half to
        // perspective 1, hence the h * ft_outputs offset.
        for (int j = 0; j < ft_outputs; j++) sum += double(std::clamp(acc[j], 0.0f, 1.0f)) * v[h * ft_outputs + j];
    }
    return activation_scale * sum + net.out_bias[features.output_bucket];
}

void quantise(const FloatNetwork& net, QuantisedNetwork& q, QuantiseFigures& figures, bool dither) {
    figures = QuantiseFigures();
    // The generator is created afresh with a fixed seed on every call, and its draws are used in
    // loop order: weights by feature, then biases.
    std::mt19937_64 rng(dither_seed);
    std::mt19937_64* noise = dither ? &rng : nullptr;
    q.ft.resize(size_t(ft_inputs) * ft_outputs);
    // Largest absolute weight per neuron over all features, kept for the row sum bound worked out
    // with the biases.
    std::vector<int> largest(ft_outputs, 0);
    for (int f = 0; f < ft_inputs; f++)
        for (int j = 0; j < ft_outputs; j++) {   // merged, then clipped
            int16_t w = round_clip(merged_weight(net, f, j), ft_scale, ft_clip_int, &figures.ft_at_clip, noise);
            q.ft[size_t(f) * ft_outputs + j] = w;
            largest[j] = std::max(largest[j], std::abs(int(w)));
        }
    q.bias.resize(ft_outputs);
    for (int j = 0; j < ft_outputs; j++) {
        q.bias[j] = round_clip(net.bias[j], ft_scale, ft_clip_int, &figures.ft_at_clip, noise);
        // Worst case for one neuron: its bias plus 30 rows all at its largest weight. At the clip
        // this is 503 + 30 * 503 = 15593, well inside 16 bits.
        figures.largest_row_sum =
            std::max<int64_t>(figures.largest_row_sum, std::abs(int(q.bias[j])) + max_features_per_side * largest[j]);
    }
    // The extra row accounts for the biases, which share the same clip counter.
    figures.ft_total = int64_t(ft_inputs + 1) * ft_outputs;
    q.out_weights.resize(size_t(out_buckets) * out_inputs);
    for (size_t i = 0; i < q.out_weights.size(); i++) {
        long r = std::lround(net.out_weights[i] * out_scale);
        // The signed byte is asymmetric: a weight of -1.0 becomes -128 exactly, but 1.0 would be
        // 128 and is held at 127. The output layer is rounded to nearest even when dither is on.
        if (r >= 127 || r <= -128) figures.out_at_clip++;
        q.out_weights[i] = int8_t(std::clamp<long>(r, -128, 127));
    }
    figures.out_total = int64_t(q.out_weights.size());
    for (int b = 0; b < out_buckets; b++) q.out_bias[b] = int32_t(std::lround(net.out_bias[b] * out_bias_scale));
}

void quantised_accumulators(const QuantisedNetwork& q, const ActiveFeatures& features, int16_t acc[2][ft_outputs]) {
    for (int h = 0; h < 2; h++) {
        for (int j = 0; j < ft_outputs; j++) acc[h][j] = q.bias[j];
        for (int i = 0; i < features.count[h]; i++) {
            const int16_t* row = &q.ft[size_t(features.index[h][i]) * ft_outputs];
            // Adding as unsigned and narrowing back gives wrap-around modulo 65536: -1 + 2 is
            // 65535 + 2 = 65537, which narrows to 1.
            for (int j = 0; j < ft_outputs; j++) acc[h][j] = int16_t(uint16_t(acc[h][j]) + uint16_t(row[j]));
        }
    }
}

int64_t quantised_output_sum(const QuantisedNetwork& q, const int16_t acc[2][ft_outputs], int bucket) {
    const int8_t* v = &q.out_weights[size_t(bucket) * out_inputs];
    // The bias already carries the scale of the products, so it is added before the division by
    // 64.
    int64_t sum = q.out_bias[bucket];
    for (int h = 0; h < 2; h++)
        for (int j = 0; j < ft_outputs; j++) sum += int64_t(std::clamp(acc[h][j] >> 1, 0, 127)) * v[h * ft_outputs + j];
    return sum;
}

int32_t quantised_evaluate(const QuantisedNetwork& q, const ActiveFeatures& features) {
    // Kept per thread so that concurrent evaluations do not share it; quantised_accumulators
    // overwrites it fully on each call.
    static thread_local int16_t acc[2][ft_outputs];
    quantised_accumulators(q, features, acc);
    int64_t s = quantised_output_sum(q, acc, features.output_bucket);
    // Division truncates toward zero, so -100 gives -1 where a right shift would give -2. The
    // clamp comes before the narrowing to 32 bits.
    return int32_t(std::clamp<int64_t>(s / 64, -score_bound, score_bound));
}

void quantised_from_image(const std::vector<uint8_t>& image, QuantisedNetwork& q) {
    q.ft.resize(size_t(ft_inputs) * ft_outputs);
    // Two 12-bit weights share three bytes, the middle byte split between them. With an offset of
    // 1024, bytes 40 14 01 in hex give 0x401 twice, so both weights are 1.
    for (size_t i = 0, at = 0; i < q.ft.size(); i += 2, at += 3) {
        q.ft[i] = int16_t((image[at] << 4 | image[at + 1] >> 4) - weight_offset);
        q.ft[i + 1] = int16_t(((image[at + 1] & 15) << 8 | image[at + 2]) - weight_offset);
    }
    // Assembles little-endian values byte by byte, so the result does not depend on the host's
    // byte order.
    auto get = [&](size_t offset, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v |= uint32_t(image[offset + i]) << (8 * i);
        return v;
    };
    q.bias.resize(ft_outputs);
    for (int j = 0; j < ft_outputs; j++) q.bias[j] = int16_t(uint16_t(get(image_ft_biases_offset + 2 * j, 2)));
    q.out_weights.assign(image.begin() + image_out_weights_offset,
                         image.begin() + image_out_weights_offset + size_t(out_buckets) * out_inputs);
    for (int b = 0; b < out_buckets; b++) q.out_bias[b] = int32_t(get(image_out_biases_offset + 4 * b, 4));
}

std::vector<uint8_t> image_bytes(const QuantisedNetwork& q) {
    // Zero filling matters: bytes that no step below writes, the 24 trailing ones included, stay
    // zero.
    std::vector<uint8_t> image(image_read_size + 24, 0);
    for (size_t i = 0, at = 0; i < q.ft.size(); i += 2, at += 3) {
        // The packing needs weight plus offset to fit 12 bits; a larger second value would spill
        // into its neighbour's nibble. Weights clipped by quantise stay within this range.
        unsigned first = unsigned(q.ft[i] + weight_offset), second = unsigned(q.ft[i + 1] + weight_offset);
        image[at] = uint8_t(first >> 4);
        image[at + 1] = uint8_t((first & 15) << 4 | second >> 8);
        image[at + 2] = uint8_t(second);
    }
    auto put = [&](size_t offset, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) image[offset + i] = uint8_t(value >> (8 * i));
    };
    for (int j = 0; j < ft_outputs; j++) put(image_ft_biases_offset + 2 * j, uint16_t(q.bias[j]), 2);
    std::memcpy(&image[image_out_weights_offset], q.out_weights.data(), q.out_weights.size());
    for (int b = 0; b < out_buckets; b++) put(image_out_biases_offset + 4 * b, uint32_t(q.out_bias[b]), 4);
    // The two fraction fields come from constants rather than from q, and quantised_from_image
    // does not read them back.
    put(image_l1_fraction_offset, uint32_t(l1_fraction_bits), 4);
    put(image_l2_fraction_offset, uint32_t(l2_fraction_bits), 4);
    return image;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes even after a short write, and counts a failed close as a failed write.
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Old contents are dropped only once the file is open, so a failed open leaves bytes
    // unchanged.
    bytes.clear();
    uint8_t buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}
