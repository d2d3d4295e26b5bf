// Board tables: slider lookups against a plain ray scan (both lookup methods), keys and
// the small attack and ray tables.
#include <vector>

#include "board/slider_magics.h"
#include "tests/unit/board_support.h"

namespace {

// Occupancies: every subset of a few squares around each square plus random boards.
uint64_t next_random(uint64_t& state) {
    // The shifts advance the state, and only the returned value is multiplied. A zero state would
    // stay zero, so seeds must be non-zero. The key test below compares this stream with the
    // board's own keys, so the shifts, their order and the multiplier must stay as they are.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
}

constexpr int random_boards = 2000;

}  // namespace

TEST(BoardTables, SliderLookupEqualsRayScan) {
    // Called for its side effect: the first call fills the tables that the lookups read.
    board_thread();
    uint64_t state = 0x1234567;
    for (int i = 0; i < random_boards; ++i) {
        // Sparse and dense boards alike.
        const Bitboard occupancy = i % 2 ? next_random(state) & next_random(state) : next_random(state);
        for (int square = 0; square < 64; ++square) {
            ASSERT_EQ(bishop_attacks(square, occupancy), scan_slider_attacks(square, occupancy, false)) << square;
            ASSERT_EQ(rook_attacks(square, occupancy), scan_slider_attacks(square, occupancy, true)) << square;
        }
    }
}

// The multiply-shift constants must map every subset of a mask to a slot of its own slice
// with no two different attack sets sharing it; checked here on every build.
TEST(BoardTables, MultiplyShiftLookupEqualsRayScan) {
    for (const bool rook : {false, true}) {
        for (int square = 0; square < 64; ++square) {
            const Bitboard mask = slider_mask(square, rook);
            const int bits = popcount(mask);
            const uint64_t magic = rook ? kRookMagics[square] : kBishopMagics[square];
            // One slot for each subset of the mask. The slice is built here from the constants, so
            // this test needs no filled tables.
            std::vector<Bitboard> slice(size_t{1} << bits);
            std::vector<bool> used(slice.size());
            for (uint64_t i = 0; i < slice.size(); ++i) {
                // Counting i up spreads its low bits over the mask's squares, which yields every
                // subset exactly once.
                const Bitboard occupancy = deposit_bits(i, mask);
                // The shift keeps the top bits of the product, so the index cannot leave the
                // slice: with 12 mask bits it shifts by 52 and gives 0 to 4095.
                const uint64_t index = (occupancy * magic) >> (64 - bits);
                const Bitboard attacks = scan_slider_attacks(square, occupancy, rook);
                // Two occupancies may share a slot when their attacks are equal, as when they
                // differ only behind the first blocker.
                ASSERT_TRUE(!used[index] || slice[index] == attacks) << (rook ? "rook " : "bishop ") << square;
                used[index] = true;
                slice[index] = attacks;
            }
        }
    }
}

TEST(BoardTables, SliderStoreLayout) {
    board_thread();
    int bishop_entries = 0, rook_entries = 0;
    for (int square = 0; square < 64; ++square) {
        // The totals still exclude this square's slice, so they are its expected start: slices lie
        // back to back in square order, all bishops before the rooks.
        EXPECT_EQ(bishop_slider[square].attacks, slider_attacks + bishop_entries);
        EXPECT_EQ(rook_slider[square].attacks, slider_attacks + kBishopStoreSize + rook_entries);
        bishop_entries += 1 << popcount(bishop_slider[square].mask);
        rook_entries += 1 << popcount(rook_slider[square].mask);
    }
    EXPECT_EQ(bishop_entries, kBishopStoreSize);
    EXPECT_EQ(rook_entries, kRookStoreSize);
    const Bitboard a4 = square_bit(24);
    EXPECT_EQ(rook_attacks(0, 0), (kFileA | kRank1) & ~square_bit(0));
    // A blocker's own square belongs to the attack set, and the squares behind it do not: from a1
    // the file stops at a4.
    EXPECT_EQ(rook_attacks(0, a4), (kRank1 & ~square_bit(0)) | square_bit(8) | square_bit(16) | a4);
}

TEST(BoardTables, KeysFollowTheGeneratorStream) {
    board_thread();
    uint64_t state = kPrngSeed;
    std::vector<uint64_t> stream;
    // Draw order: 16 * 64 piece keys, 4 castling keys from 1024, 8 en passant keys from 1028, the
    // side key at 1036, then 4096 move keys.
    for (int i = 0; i < 1037 + 4096; ++i) stream.push_back(next_random(state));
    EXPECT_EQ(piece_keys[0][0], stream[0]);
    EXPECT_EQ(piece_keys[9][12], stream[9 * 64 + 12]);
    EXPECT_EQ(castle_keys[3], stream[1024 + 3]);
    EXPECT_EQ(ep_keys[7], stream[1028 + 7]);
    EXPECT_EQ(side_key, stream[1036]);
    EXPECT_EQ(move_keys[0], stream[1037]);
    EXPECT_EQ(move_keys[4095], stream.back());
    // Equal only if filling the tables drew exactly these 5133 numbers.
    EXPECT_EQ(prng_state, state);
}

TEST(BoardTables, PawnAndRayTables) {
    board_thread();
    const int a1 = 0, h1 = 7, a2 = 8, e1 = 4, f3 = 21, h7 = 55, e8 = 60;
    // Edge pawns attack one square, b3 from a2, with no wrap to the other side of the board.
    EXPECT_EQ(pawn_attacks[0][a2], square_bit(17));
    EXPECT_EQ(pawn_attacks[0][h7], square_bit(62));
    for (int s = 56; s < 64; ++s) EXPECT_EQ(pawn_attacks[0][s], 0u);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(pawn_attacks[1][s], 0u);
    // A segment leaves out its start and includes its end: e2 to e8 here.
    EXPECT_EQ(ray_segment[e1][e8], (kFileA << 4) & ~kRank1);
    EXPECT_EQ(ray_segment[e1][f3], 0u);
    EXPECT_EQ(ray_direction[e1][f3], kNotAligned);
    EXPECT_EQ(ray_direction[a1][h1], 0u);
    EXPECT_EQ(ray_direction[h1][a1], 1u);
    EXPECT_EQ(ray_segment[e1][e1], 0u);
    EXPECT_EQ(ray_direction[e1][e1], kNotAligned);
}
