// Start-up tables of the board.
#include "board/tables.h"

#include <array>

#include "board/random.h"

#if !KASTELO_USE_PEXT
#include "board/slider_magics.h"
#endif

// Builds the lookup tables for hashing, attacks and lines between squares. Step attacks,
// empty-board rays and the slider entries are constexpr results, while init_board_tables fills the
// keys, the slider store, the pawn attacks and the ray tables, and must run before those are used.
// The ray walker underlies all line tables: it yields the occupancy masks, the empty-board rays
// and the attack set stored for each occupancy. A slider entry only describes its slice of the
// shared store; fill_slider_slice writes the contents.
uint64_t piece_keys[16][64];
uint64_t castle_keys[4];
uint64_t ep_keys[8];
uint64_t side_key;
uint64_t move_keys[4096];
uint64_t prng_state;

Bitboard pawn_attacks[2][64];
Bitboard ray_segment[64][64];
uint32_t ray_direction[64][64];
alignas(64) Bitboard slider_attacks[kSliderStoreSize];

namespace {

struct Step {
    int file_delta;
    int rank_delta;
};

// Ray directions in the order of ray_direction's codes 0..7.
constexpr Step kDirections[8] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
// Codes 0 to 3 are straight and 4 to 7 diagonal. The legality test picks rook or bishop lines from
// the code alone, so kDirections must keep this grouping.
constexpr int kFirstRookDirection = 0;
constexpr int kFirstBishopDirection = 4;

constexpr bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

constexpr Bitboard step_targets(int square, const Step* steps, int count) {
    Bitboard result = 0;
    for (int i = 0; i < count; ++i) {
        const int file = file_of(square) + steps[i].file_delta;
        const int rank = rank_of(square) + steps[i].rank_delta;
        // File and rank are checked separately, so a step right from h1 (square 7) is dropped
        // instead of wrapping to a2 (square 8).
        if (on_board(file, rank)) result |= square_bit(rank * 8 + file);
    }
    return result;
}

constexpr Step kKnightSteps[8] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr Step kKingSteps[8] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

constexpr std::array<Bitboard, 64> step_table(const Step* steps) {
    std::array<Bitboard, 64> table{};
    for (int square = 0; square < 64; ++square) table[square] = step_targets(square, steps, 8);
    return table;
}

// Squares along one ray; with stop_at_edge the last square at the board edge is left out.
constexpr Bitboard ray_squares(int square, Step step, Bitboard occupancy, bool stop_at_edge) {
    Bitboard result = 0;
    int file = file_of(square) + step.file_delta;
    int rank = rank_of(square) + step.rank_delta;
    while (on_board(file, rank)) {
        const bool last = !on_board(file + step.file_delta, rank + step.rank_delta);
        if (stop_at_edge && last) break;
        const Bitboard b = square_bit(rank * 8 + file);
        result |= b;
        // The blocker is added before the walk stops, so an attack set includes the first piece
        // met, of either side; callers mask out what they do not want.
        if (occupancy & b) break;
        file += step.file_delta;
        rank += step.rank_delta;
    }
    return result;
}

constexpr Bitboard rays(int square, Bitboard occupancy, bool rook, bool stop_at_edge) {
    const int first = rook ? kFirstRookDirection : kFirstBishopDirection;
    Bitboard result = 0;
    for (int d = first; d < first + 4; ++d) result |= ray_squares(square, kDirections[d], occupancy, stop_at_edge);
    return result;
}

constexpr std::array<Bitboard, 64> empty_board_rays(bool rook) {
    std::array<Bitboard, 64> table{};
    for (int square = 0; square < 64; ++square) table[square] = rays(square, 0, rook, false);
    return table;
}

constexpr std::array<SliderEntry, 64> slider_table(bool rook) {
    std::array<SliderEntry, 64> table{};
    // Bishop slices fill the start of the store and rook slices follow, so kBishopStoreSize must
    // equal the sum of all bishop slice sizes or the two would overlap or leave a gap.
    int offset = rook ? kBishopStoreSize : 0;
    for (int square = 0; square < 64; ++square) {
        // A piece on a ray's last square cannot shorten the ray, so that square is left out of the
        // mask. A rook on a1 then needs 6 + 6 = 12 bits and 4096 entries instead of 14 bits and
        // 16384.
        const Bitboard mask = rays(square, 0, rook, true);
        const int bits = __builtin_popcountll(mask);
        table[square].mask = mask;
#if !KASTELO_USE_PEXT
        table[square].magic = rook ? kRookMagics[square] : kBishopMagics[square];
        table[square].shift = static_cast<uint32_t>(64 - bits);
#endif
        table[square].attacks = slider_attacks + offset;
        offset += 1 << bits;
    }
    return table;
}

uint64_t next_key() { return next_random(&prng_state); }

void init_keys() {
    // Reseeding makes the keys the same on each start. They also depend on the order of the draws:
    // one more draw in the middle changes all keys after it.
    prng_state = kPrngSeed;
    for (auto& code_keys : piece_keys)
        for (uint64_t& key : code_keys) key = next_key();
    for (uint64_t& key : castle_keys) key = next_key();
    for (uint64_t& key : ep_keys) key = next_key();
    side_key = next_key();
    for (uint64_t& key : move_keys) key = next_key();
}

void fill_slider_slice(int square, const SliderEntry& entry, bool rook) {
    const int bits = popcount(entry.mask);
    // Taking the offset into the store gives a writable pointer without casting entry.attacks.
    Bitboard* slice = slider_attacks + (entry.attacks - slider_attacks);
    for (uint64_t i = 0; i < (uint64_t{1} << bits); ++i) {
        // Spreading the bits of i over the mask visits each subset of its squares once. For a mask
        // with bits 1, 2 and 8, i = 5 sets bits 1 and 8.
        const Bitboard occupancy = deposit_bits(i, entry.mask);
        slice[slider_index(entry, occupancy)] = scan_slider_attacks(square, occupancy, rook);
    }
}

void init_sliders() {
    for (int square = 0; square < 64; ++square) {
        fill_slider_slice(square, bishop_slider[square], false);
        fill_slider_slice(square, rook_slider[square], true);
    }
}

void init_pawn_and_ray_tables() {
    for (int square = 0; square < 64; ++square) {
        const Step up[2] = {{-1, 1}, {1, 1}};
        const Step down[2] = {{-1, -1}, {1, -1}};
        // Index 0 looks up the board. It serves own pawns attacking from the square and, by
        // symmetry, finds the opponent pawns that attack it.
        pawn_attacks[0][square] = step_targets(square, up, 2);
        pawn_attacks[1][square] = step_targets(square, down, 2);
        for (int target = 0; target < 64; ++target) {
            ray_segment[square][target] = 0;
            // A target off all eight rays keeps this code and an empty segment, and so does the
            // square itself.
            ray_direction[square][target] = kNotAligned;
            for (uint32_t d = 0; d < 8; ++d) {
                // The target is the only blocker, so the ray ends on it: from a1 to a4 the segment
                // is a2, a3 and a4, with direction 2. The starting square is not included.
                const Bitboard ray = ray_squares(square, kDirections[d], square_bit(target), false);
                if (ray & square_bit(target)) {
                    ray_segment[square][target] = ray;
                    ray_direction[square][target] = d;
                }
            }
        }
    }
}

constexpr std::array<std::array<Bitboard, 8>, 2> ep_neighbour_table() {
    std::array<std::array<Bitboard, 8>, 2> table{};
    for (int file = 0; file < 8; ++file) {
        // The file number doubles as a first-rank square, and king steps 0 and 4 go right and
        // left. File 4 gives bits 3 and 5, which the shift by 32 moves to d5 and f5; file 0 has
        // only a right neighbour.
        const Bitboard sides = step_targets(file, kKingSteps, 1) | step_targets(file, kKingSteps + 4, 1);
        table[0][file] = sides << 32;  // rank 5
        table[1][file] = sides << 24;  // rank 4
    }
    return table;
}

}  // namespace

// extern gives these tables external linkage, which a const at namespace scope lacks by default.
extern const std::array<Bitboard, 64> knight_attacks = step_table(kKnightSteps);
extern const std::array<Bitboard, 64> king_attacks = step_table(kKingSteps);
extern const std::array<Bitboard, 64> rook_rays = empty_board_rays(true);
extern const std::array<Bitboard, 64> bishop_rays = empty_board_rays(false);
extern const std::array<std::array<Bitboard, 8>, 2> ep_neighbours = ep_neighbour_table();
extern const std::array<SliderEntry, 64> bishop_slider = slider_table(false);
extern const std::array<SliderEntry, 64> rook_slider = slider_table(true);

Bitboard scan_slider_attacks(int square, Bitboard occupancy, bool rook) { return rays(square, occupancy, rook, false); }

Bitboard slider_mask(int square, bool rook) { return rays(square, 0, rook, true); }

// None of the three steps reads what another writes, so their order is free.
void init_board_tables() {
    init_keys();
    init_sliders();
    init_pawn_and_ray_tables();
}
