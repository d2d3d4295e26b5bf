// The hand-made network image: an evaluation of material and
// piece-square values, tapered from the middlegame (32 pieces) to the endgame (2 pieces) through
// the eight output buckets. The image is the same on every run.
//
// Neurons: for each of the 10 piece kinds and each phase (middlegame, endgame) a group of 64
// neurons. A piece of that kind adds its value, in units, spread evenly over the group, so the
// group's activations sum to the units of all such pieces. Every weight and bias is even, so the
// shift by one in the activation is exact; a group stays below 127 per neuron even with nine
// queens or ten rooks, so no neuron leaves the linear range of the clipped activation. Both
// perspectives hold the same groups; the output row of bucket b weighs the middlegame groups by
// 9 x b and the endgame groups by 9 x (7 - b), positive for the pieces of the side to move.
#include "tools/handmade_network.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "network/image.h"

namespace {

constexpr int kinds = 10;
constexpr int phases = 2;            // 0 middlegame, 1 endgame
constexpr int group_size = 64;
constexpr int bucket_weight = 9;     // output weight per bucket step; 9 x 7 = 63 at a pure phase
// Two halves of weight 63 each, divided by 64: one unit is 126 / 64 centipawns.
constexpr int units_per_126_cp = 64;

constexpr int material[phases][5] = {{100, 320, 330, 480, 930}, {120, 300, 315, 530, 960}};
constexpr int max_count[5] = {8, 10, 10, 10, 9};   // with every pawn promoted

int centre(int square) {
    int file = square & 7, rank = square >> 3;
    return (file < 4 ? file : 7 - file) + (rank < 4 ? rank : 7 - rank);   // 0 corner .. 6 centre
}

// Value in centipawns of a piece of type 1..5 on square, seen from its owner's side.
int piece_value(int type, int phase, int square) {
    int rank = square >> 3, file = square & 7;
    int folded_file = file < 4 ? file : 7 - file;
    int c = centre(square) - 3;
    int v = material[phase][type - 1];
    switch (type) {
    case 1: {
        constexpr int advance[phases][8] = {{0, 0, 5, 10, 20, 35, 60, 0}, {0, 0, 5, 15, 30, 55, 90, 0}};
        v += advance[phase][rank];
        if (phase == 0 && (rank == 3 || rank == 4)) v += folded_file == 3 ? 15 : folded_file == 2 ? 5 : 0;
        break;
    }
    case 2: v += c * (phase == 0 ? 8 : 6); break;
    case 3: v += c * (phase == 0 ? 4 : 3); break;
    case 4: v += rank == 6 ? (phase == 0 ? 20 : 15) : 0; break;
    case 5: v += c * (phase == 0 ? 2 : 5); break;
    }
    return v;
}

int units(int centipawns) { return (centipawns * units_per_126_cp + 63) / 126; }

// Units of a feature of kind 0..9 on square (in the perspective's view) for one phase.
int feature_units(int kind, int phase, int square) {
    return kind < 5 ? units(piece_value(kind + 1, phase, square))
                    : units(piece_value(kind - 4, phase, square ^ 56));   // the owner's view
}

int first_neuron(int kind, int phase) { return (kind * phases + phase) * group_size; }

// First-layer weights of one feature row (kind, square): its units spread over its groups.
void feature_row(int kind, int square, int16_t* row) {
    for (int j = 0; j < ft_outputs; j++) row[j] = 0;
    for (int phase = 0; phase < phases; phase++) {
        int u = feature_units(kind, phase, square);
        for (int n = 0; n < group_size; n++)
            row[first_neuron(kind, phase) + n] = int16_t(2 * (u / group_size + (n < u % group_size)));
    }
}

void pack_row(const int16_t* row, uint8_t* out) {
    for (int j = 0; j < ft_outputs; j += 2) {
        unsigned first = unsigned(row[j] + weight_offset), second = unsigned(row[j + 1] + weight_offset);
        out[0] = uint8_t(first >> 4);
        out[1] = uint8_t((first & 15) << 4 | second >> 8);
        out[2] = uint8_t(second);
        out += 3;
    }
}

void put_i32(uint8_t* image, size_t offset, int32_t value) {
    for (int i = 0; i < 4; i++) image[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

void output_rows(uint8_t* image) {
    for (int bucket = 0; bucket < out_buckets; bucket++) {
        uint8_t* row = &image[image_out_weights_offset + size_t(bucket) * out_inputs];
        for (int kind = 0; kind < kinds; kind++)
            for (int phase = 0; phase < phases; phase++) {
                int weight = bucket_weight * (phase == 0 ? bucket : 7 - bucket);
                int own = kind < 5 ? weight : -weight;   // kinds 0..4 belong to the perspective
                for (int n = 0; n < group_size; n++) {
                    row[first_neuron(kind, phase) + n] = uint8_t(int8_t(own));
                    row[ft_outputs + first_neuron(kind, phase) + n] = uint8_t(int8_t(-own));
                }
            }
    }
}

// The largest activation any neuron can reach, with the most pieces of each kind.
int worst_activation() {
    int worst = 0;
    for (int kind = 0; kind < kinds; kind++)
        for (int phase = 0; phase < phases; phase++)
            for (int square = 0; square < 64; square++) {
                int per_neuron = feature_units(kind, phase, square) / group_size + 1;
                int a = per_neuron * max_count[kind % 5];
                worst = a > worst ? a : worst;
            }
    return worst;
}

}  // namespace

bool handmade_network_fits() { return worst_activation() < 127; }

void make_handmade_network(uint8_t* image) {
    std::memset(image, 0, handmade_image_size);
    // Rows do not depend on the king bucket: pack the 640 rows of one bucket and repeat them.
    constexpr int rows_per_bucket = kinds * 64;
    std::vector<int16_t> row(ft_outputs);
    for (int f = 0; f < rows_per_bucket; f++) {
        feature_row(f / 64, f % 64, row.data());
        pack_row(row.data(), &image[f * packed_row_bytes]);
    }
    for (int f = rows_per_bucket; f < ft_inputs; f++)
        std::memcpy(&image[f * packed_row_bytes], &image[(f % rows_per_bucket) * packed_row_bytes], packed_row_bytes);
    output_rows(image);   // biases stay zero
    put_i32(image, image_l1_fraction_offset, l1_fraction_bits);
    put_i32(image, image_l2_fraction_offset, l2_fraction_bits);
}
