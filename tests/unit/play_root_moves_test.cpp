// The root move list: exactly the legal moves, in the order classes and the total order of the
// ordering scores, with the killer and counter move of the previous search.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/picker.h"
#include "search/root_moves.h"
#include "search/see.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

constexpr int32_t root_killer_key = 363837;
constexpr int32_t root_counter_key = 363836;

std::vector<RootMove> root_list(ThreadData* td) {
    RootMove* end = gen_root_moves(td, td->root_moves);
    return std::vector<RootMove>(td->root_moves, end);
}

int64_t order_value(const RootMove& m) { return int64_t(uint64_t(int64_t(m.order_score)) << 32 | m.move); }

bool is_underpromotion(Move m) { return (m & kMovePromotion) && move_promoted(m) != kQueen; }

// Order class that a root move's score must show, from its kind and exchange value.
int expected_class(ThreadData* td, Move m) {
    if (is_underpromotion(m)) return 4;
    if (m & (kMoveCapture | kMovePromotion)) return see(td, m) >= 0 ? 0 : 3;
    return 1;
}

int score_class(int32_t score) {
    if (score > key_tt_move) return 0;
    if (score >= key_losing_limit) return 1;  // quiet moves, killer and counter move
    if (score > key_underpromotion_top) return 3;
    return 4;
}

TEST(RootMoves, LegalMovesInTheirOrderClasses) {
    const char* const fens[] = {
        kStartFen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "4k3/8/8/8/1b6/8/3B4/4K3 w - - 0 1",            // pinned bishop
        "4k3/8/8/8/8/8/3q4/4K3 w - - 0 1",              // in check
        "3qk3/8/8/8/8/8/1R6/3QK3 b - - 0 1",            // queen takes a queen defended by the king
        "4k3/8/8/8/3q4/2P5/3P4/4K3 b - - 0 1",          // queen takes a pawn defended by a pawn
    };
    for (const char* fen : fens) {
        ThreadData* td = fresh_thread();
        set_fen(td, fen);
        std::vector<RootMove> list = root_list(td);
        std::vector<Move> got, legal = legal_moves(*td->board.current_pos);
        for (const RootMove& m : list) got.push_back(m.move);
        std::sort(got.begin(), got.end());
        std::sort(legal.begin(), legal.end());
        EXPECT_EQ(got, legal) << fen << ": exactly the legal moves, gives-check bits included";
        for (size_t i = 0; i + 1 < list.size(); i++)
            EXPECT_GT(order_value(list[i]), order_value(list[i + 1])) << fen << " at " << i;
        for (const RootMove& m : list)
            EXPECT_EQ(score_class(m.order_score), expected_class(td, m.move))
                << fen << ": " << move_to_uci(m.move, *td->board.current_pos).text << " scored " << m.order_score;
    }
}

TEST(RootMoves, EmptyHistoriesOrderTheStartPositionByMoveWord) {
    ThreadData* td = fresh_thread();
    set_fen(td, kStartFen);
    std::vector<RootMove> list = root_list(td);
    ASSERT_EQ(list.size(), 20u);
    for (size_t i = 0; i < list.size(); i++) {
        EXPECT_EQ(list[i].order_score, 0);
        if (i > 0) {
            EXPECT_LT(list[i].move, list[i - 1].move);
        }
    }
}

TEST(RootMoves, KillerAndCounterMoveOfThePreviousSearch) {
    ThreadData* td = fresh_thread();
    set_fen(td, kStartFen, "e2e4 e7e5");
    Move killer = find_move(*td->board.current_pos, "b1c3") & ~kMoveGivesCheck;
    Move counter = find_move(*td->board.current_pos, "g1f3") & ~kMoveGivesCheck;
    Move previous = td->board.move_stack[1];
    ASSERT_NE(previous, 0u) << "the last game move";
    td->killers[2] = killer;
    td->counter_moves[0][move_piece(previous)][move_from(previous)][move_to(previous)] = counter;
    std::vector<RootMove> list = root_list(td);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].move, killer);
    EXPECT_EQ(list[0].order_score, root_killer_key);
    EXPECT_EQ(list[1].move, counter);
    EXPECT_EQ(list[1].order_score, root_counter_key);

    // A move that is both keeps the killer's score.
    td->counter_moves[0][move_piece(previous)][move_from(previous)][move_to(previous)] = killer;
    list = root_list(td);
    EXPECT_EQ(list[0].move, killer);
    EXPECT_EQ(list[0].order_score, root_killer_key);
    EXPECT_NE(list[1].order_score, root_counter_key);
}

}  // namespace
