// Transposition table: score conversion, replacement rules, packing and checking of stored moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/tt.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

// Beyond 27765 in magnitude a score counts plies, so storing adds the node's ply away from zero
// and reading takes the reader's ply off again. 32760 stored at ply 4 is held as 32764 and read at
// ply 2 as 32762; 27765 and 0 pass unchanged at every ply.
TEST(SearchTt, ScoreConversionAtTheMateBandEdges) {
    struct Case {
        int score, store_ply, held, read_ply, read;
    };
    const Case cases[] = {
        {32760, 4, 32764, 2, 32762},  {-32760, 4, -32764, 2, -32762}, {27765, 9, 27765, 3, 27765},
        {-27765, 9, -27765, 3, -27765}, {27766, 1, 27767, 1, 27766},   {-27766, 1, -27767, 1, -27766},
        {0, 30, 0, 7, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(score_to_tt(c.score, c.store_ply), c.held) << c.score;
        EXPECT_EQ(score_from_tt(c.held, c.read_ply), c.read) << c.score;
    }
}

// The depth goes into the low byte with an offset of 55, so depth -55 gives 0 and 200 gives 255,
// the largest that fits. Bound and age must arrive already shifted into place.
uint64_t entry(int depth, uint64_t bound, uint32_t age) { return uint64_t(depth + 55) | bound | age; }

// A held mate needs mate_value - |score| plies from its node; where the fifty-move count leaves
// fewer it turns into a bound just inside the band, pointing away from the mate.
TEST(SearchTt, MateScoresOnlyWhereTheyFitTheFiftyMoveWindow) {
    // Non-zero move and evaluation bits let the last check below notice if the score rewrite
    // touches its neighbours.
    const uint64_t move_bits = uint64_t(0x1234) << 8, eval_bits = uint64_t(uint16_t(-77)) << 48;
    auto held = [&](int score, uint64_t bound) {
        // The cast through uint16_t stops a negative score from sign-extending over the
        // evaluation, which starts at bit 48.
        return entry(9, bound, 3u << 25) | move_bits | eval_bits | (uint64_t(uint16_t(score)) << 32);
    };
    struct Case {
        int score;
        uint64_t bound;
        int rule50;
        int read_score;
        uint64_t read_bound;
    };
    // The count plus the plies to mate may reach 100 but not pass it: 81 + 19 stands, 82 + 19 does
    // not. The tablebase score 32526 + 100 - 3 = 32623 lies 143 below 32766, so it fails even at
    // count 0.
    const Case cases[] = {
        {32766 - 19, tt_exact, 81, 32766 - 19, tt_exact},             // 19 plies, 19 left: the mate stands
        {32766 - 19, tt_exact, 82, 27765, tt_upper_bound},            // one ply short
        {32766 - 19, tt_lower_bound, 82, 27765, tt_upper_bound},
        {-(32766 - 20), tt_exact, 80, -(32766 - 20), tt_exact},
        {-(32766 - 20), tt_upper_bound, 81, -27765, tt_lower_bound},  // the rule saves the mated side
        {32766 - 1, tt_exact, 99, 32766 - 1, tt_exact},               // mate on the hundredth ply counts
        {32766 - 1, tt_exact, 100, 27765, tt_upper_bound},
        {32526 + 100 - 3, tt_exact, 0, 27765, tt_upper_bound},        // a tablebase win holds no distance
        {27765, tt_exact, 99, 27765, tt_exact},                        // not in the band: untouched
        {-27765, tt_lower_bound, 99, -27765, tt_lower_bound},
        {1500, tt_upper_bound, 120, 1500, tt_upper_bound},
    };
    for (const Case& c : cases) {
        const uint64_t read = tt_fit_fifty_move_window(held(c.score, c.bound), c.rule50);
        EXPECT_EQ(tt_entry_score(read), c.read_score) << c.score << " at count " << c.rule50;
        EXPECT_EQ(read & (tt_exact | tt_lower_bound), c.read_bound) << c.score << " at count " << c.rule50;
        // Only the score and the bound may change; depth, move, age and evaluation must come back
        // bit for bit.
        EXPECT_EQ(read & ~((uint64_t(0xFFFF) << 32) | tt_exact | tt_lower_bound),
                  held(c.score, c.bound) & ~((uint64_t(0xFFFF) << 32) | tt_exact | tt_lower_bound));
    }
}

TEST(SearchTt, ReplacementRules) {
    // tt_age is a global shared with the other tests, so it is put back at the end.
    const uint32_t saved_age = tt_age;
    tt_age = 5u << 25;
    const uint32_t now = tt_age, older = 4u << 25;
    struct Case {
        int node_type;
        uint64_t old;
        int depth;
        bool replace;
    };
    const Case cases[] = {
        {all_node, entry(12, tt_lower_bound, now), 3, false},  // 3 + 8 < 12
        {all_node, entry(11, tt_lower_bound, now), 3, true},   // 3 + 8 >= 11
        {cut_node, entry(1, tt_exact, now), 100, false},       // exact entries of depth >= 1 are protected
        {pv_node, entry(11, tt_exact, now), 3, true},          // unless the new entry is a PV one
        {pv_node, entry(12, tt_exact, now), 3, false},
        {all_node, entry(0, tt_exact, now), -1, true},          // quiescence entries get no protection
        {all_node, entry(200, tt_exact, older), 1, true},       // another generation always goes
        {all_node, entry(8, tt_upper_bound, now), 0, true},
        {all_node, entry(9, tt_upper_bound, now), 0, false},
        {all_node, 0, -1, true},                                // an empty slot of another generation
        {all_node, entry(60, tt_upper_bound, 0u), 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tt_should_replace(c.node_type, c.old, c.depth), c.replace) << std::hex << c.old << std::dec << " " << c.depth;
    // With the age at 0 an all-zero slot looks like the current generation, so only the depth
    // margin can free it: it reads as depth -55, and -55 + 8 is not below that.
    tt_age = 0;
    EXPECT_TRUE(tt_should_replace(all_node, 0, -55));
    tt_age = saved_age;
}

TEST(SearchTt, AgeWrapsWithoutTouchingTheOtherFields) {
    const uint32_t saved_age = tt_age;
    tt_age = 127u << 25;
    // The age fills the top seven bits of a 32-bit word, so 127 + 1 carries out of the word and
    // leaves 0, with no bit spilling into the fields below.
    tt_age += 1u << 25;
    EXPECT_EQ(tt_age, 0u);
    tt_age = saved_age;
}

// From square in bits 0 to 5, target in bits 6 to 11, promotion piece from bit 12 counted from the
// knight as 0. A knight promotion therefore differs from a plain move only by the stored_promotion
// flag. No move packs to 0.
TEST(SearchTt, PackedQueenPromotion) {
    Move e7e8q = with_promotion(make_move(kPawn, 52, 60), kQueen);
    EXPECT_EQ(pack_stored_move(e7e8q), 52u | 60u << 6 | 3u << 12 | stored_promotion);
    Move e7e8n = with_promotion(make_move(kPawn, 52, 60), kKnight);
    EXPECT_EQ(pack_stored_move(e7e8n), 52u | 60u << 6 | stored_promotion);
    EXPECT_EQ(pack_stored_move(0), 0u);
}

struct Suite {
    const char* fen;
    bool chess960;
};

const Suite perft_suite[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"2r1kr2/8/8/8/8/8/8/1R2K1R1 w GBfc - 0 1", true},
};

// Castling whose king destination holds an own piece cannot be told apart from a plain king move.
bool castling_onto_own_piece(const Position& pos, Move m) {
    // With the rights of the last suite position, black's king castles from e8 to c8, where its
    // own rook stands. The stored word has squares but no castling flag, so the decoder is
    // expected to return 0 there.
    return (m & kMoveCastling) && (pos.own & square_bit(move_to(m)));
}

// Packs and decodes every legal move at each node down to the given depth, in the position it came
// from, and gathers the packed words in the pool for foreign_moves.
void walk(ThreadData* td, int depth, std::vector<std::pair<Move, int>>* checked, std::vector<StoredMove>* pool) {
    const Position& pos = *td->board.current_pos;
    for (Move m : legal_moves(pos)) {
        StoredMove s = pack_stored_move(m);
        pool->push_back(s);
        Move expected = castling_onto_own_piece(pos, m) ? 0 : m;
        EXPECT_EQ(decode_stored_move(td, s), expected) << move_to_uci(m, pos).text;
        checked->push_back({m, depth});
        if (depth > 1) {
            do_move(&td->board, m, nullptr);
            walk(td, depth - 1, checked, pool);
            // Stepping the pointer back is the whole undo; without it the next sibling would be
            // played from the child position.
            td->board.current_pos--;
        }
    }
}

// Decodes words packed in other positions, as a node may meet when two positions share a table
// slot. The pool must not be empty, since its size is the divisor below.
void foreign_moves(ThreadData* td, int depth, const std::vector<StoredMove>& pool, size_t* start) {
    const Position& pos = *td->board.current_pos;
    std::vector<Move> legal = legal_moves(pos);
    for (size_t i = 0; i < 40; ++i) {
        // The stride spreads the 40 samples over the pool: from start 40 they are 40, 7959, 15878
        // and so on, wrapping at its end. The shared start moves on by 40 per node, so successive
        // nodes begin elsewhere.
        StoredMove s = pool[(*start + i * 7919) % pool.size()];
        if (!s) continue;
        Move m = decode_stored_move(td, s);
        // Rejecting the word with 0 is fine; otherwise the whole Move must equal a generated one,
        // so wrong flags fail as well as wrong squares.
        EXPECT_TRUE(m == 0 || std::find(legal.begin(), legal.end(), m) != legal.end())
            << "stored " << s << " decoded to an illegal move";
    }
    *start += 40;
    if (depth > 1) {
        for (Move m : legal) {
            do_move(&td->board, m, nullptr);
            foreign_moves(td, depth - 1, pool, start);
            td->board.current_pos--;
        }
    }
}

TEST(SearchTt, StoredMovesDecodeToTheGeneratedMoveOrToALegalOne) {
    ThreadData* td = fresh_thread();
    std::vector<StoredMove> pool;
    size_t moves = 0;
    // This pass must finish over all positions before the second begins, so that each position
    // there also meets moves from the others.
    for (const Suite& s : perft_suite) {
        set_fen(td, s.fen, nullptr, s.chess960);
        std::vector<std::pair<Move, int>> checked;
        walk(td, 3, &checked, &pool);
        moves += checked.size();
        if (HasFailure()) break;
    }
    // Guards against a walk that passes because it generated hardly any moves.
    EXPECT_GT(moves, 100000u);
    size_t start = 0;
    for (const Suite& s : perft_suite) {
        set_fen(td, s.fen, nullptr, s.chess960);
        foreign_moves(td, 2, pool, &start);
        if (HasFailure()) break;
    }
}

}  // namespace
