// Where the lazy update starts, and which refresh-cache entry a king move reads and replaces.
#include <gtest/gtest.h>

#include "board/move_text.h"
#include "network_position_helpers.h"

namespace {

Move legal_uci_move(const Position& pos, const char* text) {
    const char* rest;
    return find_legal_move(pos, move_from_uci(pos, text, &rest));
}

class NetworkUpdate : public testing::Test {
protected:
    static void SetUpTestSuite() { use_network_image(random_network_image()); }

    void SetUp() override { td = new_thread_record(); }

    // Sets fen and plays the UCI moves from ply 0 as the search would.
    void play(const char* fen, std::initializer_list<const char*> moves) {
        ASSERT_GE(set_test_position(&td->board, fen, nullptr), 0) << fen;
        td->net.acc_stack[0].computed = 0;
        int ply = 0;
        for (const char* text : moves) {
            Move move = legal_uci_move(*td->board.current_pos, text);
            ASSERT_NE(move, kNoMove) << text;
            make_move(td, ply++, move);
        }
    }

    void expect_fresh(int ply) {
        int32_t score = evaluate(td, ply);
        alignas(64) static AccumulatorRecord fresh;
        build_accumulators(td->board.current_pos, &fresh);
        EXPECT_EQ(std::memcmp(td->net.acc_stack[ply].acc, fresh.acc, sizeof fresh.acc), 0) << "ply " << ply;
        EXPECT_EQ(score, reference_score(fresh, *td->board.current_pos)) << "ply " << ply;
    }

    TestLine* td;
};

TEST_F(NetworkUpdate, PlyZeroIsAlwaysRebuilt) {
    play("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {});
    std::memset(td->net.acc_stack[0].acc, 0x5A, sizeof td->net.acc_stack[0].acc);
    td->net.acc_stack[0].computed = 1;
    expect_fresh(0);
}

TEST_F(NetworkUpdate, CatchesUpFromTheNearestComputedRecord) {
    play("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {"e2e4", "e7e5", "g1f3"});
    expect_fresh(3);   // records 0 .. 3 computed
    make_move(td, 3, legal_uci_move(*td->board.current_pos, "b8c6"));
    make_move(td, 4, legal_uci_move(*td->board.current_pos, "f1b5"));
    make_move(td, 5, legal_uci_move(*td->board.current_pos, "a7a6"));
    // Marks below the start stay untouched; a stale record at the ply itself is recomputed.
    std::memset(td->net.acc_stack[2].acc, 0x11, sizeof td->net.acc_stack[2].acc);
    std::memset(td->net.acc_stack[6].acc, 0x22, sizeof td->net.acc_stack[6].acc);
    td->net.acc_stack[6].computed = 1;
    expect_fresh(6);
    for (int ply = 4; ply <= 6; ply++) EXPECT_EQ(td->net.acc_stack[ply].computed, 1) << ply;
    EXPECT_EQ(td->net.acc_stack[2].acc[0][0], 0x1111);
    EXPECT_EQ(td->net.acc_stack[2].acc[1][ft_outputs - 1], 0x1111);
}

TEST_F(NetworkUpdate, RefreshCacheBaseAndDestination) {
    // The same king move at the same parity from boards that differ a little: e1-e2 gives
    // black to move with white's king on e7 in black's view.
    const int king = 52;
    auto slot_holds = [&](int slot) {
        return std::memcmp(td->net.refresh_cache[1][king][slot].bitboards, td->board.current_pos->boards,
                           sizeof td->board.current_pos->boards) == 0;
    };
    auto empty = [&](int slot) { return td->net.refresh_cache[1][king][slot].bitboards[kOccupiedIndex] == ~0ULL; };

    // Both entries empty: equal distances, rebuilt and stored in entry 0.
    play("4k3/8/8/8/8/8/8/R3K2R w - - 0 1", {"e1e2"});
    expect_fresh(1);
    EXPECT_TRUE(slot_holds(0));
    EXPECT_TRUE(empty(1));
    // One pawn more: entry 0 is the base, entry 1 receives the new board.
    play("4k3/p7/8/8/8/8/8/R3K2R w - - 0 1", {"e1e2"});
    expect_fresh(1);
    EXPECT_TRUE(slot_holds(1));
    EXPECT_FALSE(slot_holds(0));
    EXPECT_FALSE(empty(0));
    // Closer to entry 1 (3 squares) than to entry 0 (4): entry 1 stays, entry 0 is replaced.
    play("4k3/pppp4/8/8/8/8/8/R3K2R w - - 0 1", {"e1e2"});
    expect_fresh(1);
    EXPECT_TRUE(slot_holds(0));
    EXPECT_EQ(popcount(td->net.refresh_cache[1][king][1].bitboards[kOccupiedIndex]), 5);
    // A king move that captures, and castling, through the same path.
    play("4k3/8/8/8/8/8/4q3/R3K2R w KQ - 0 1", {"e1e2", "e8d8"});
    expect_fresh(2);
    play("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1", "e8c8"});
    expect_fresh(2);
}

}  // namespace
