// Quiescence search: depth floor, table cuts by depth and check, and the stand-pat store.
#include <gtest/gtest.h>

#include "search/tt.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

const char* const quiet_fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
// The queen on d2 checks the king on e1, so this position covers the in-check rules.
const char* const check_fen = "4k3/8/8/8/8/8/3q4/R3K3 w - - 0 1";

// The quiescence search of the current position as the root of the line (ply 0).
int run_qsearch(ThreadData* td, int depth, int alpha, int beta) {
    // Clears what an earlier run or a direct evaluate call left at ply 0, so node counts are per
    // call and the evaluation is worked out again.
    td->nodes = 0;
    td->static_evals[0] = score_none;
    td->net.acc_stack[0].computed = 0;
    return qsearch(td, all_node, 0, depth, alpha, beta);
}

TEST(SearchQsearch, DepthFloorReturnsTheEvaluationOutsideCheckOnly) {
    ThreadData* td = fresh_thread();
    set_fen(td, quiet_fen);
    td->net.acc_stack[0].computed = 0;
    const int eval = evaluate(&td->net, td->board.current_pos, 0);
    tt_store(td->board.current_pos->key, 5, 0, tt_exact, eval + 77, eval);  // would cut if it were probed
    EXPECT_EQ(run_qsearch(td, -17, -score_infinite, score_infinite), eval);
    EXPECT_EQ(td->nodes, 1);

    set_fen(td, check_fen);
    run_qsearch(td, -17, -score_infinite, score_infinite);
    EXPECT_GT(td->nodes, 1);  // in check the node is searched at any depth
}

struct CutCase {
    const char* fen;
    int entry_depth;
    int depth;
    bool cuts;
};

TEST(SearchQsearch, TableCutsByStoredDepth) {
    // Outside check an entry of depth -1 serves depths -1 and -5 but not 0. In check it does not
    // serve even -1, while an entry of depth 0 serves -3.
    const CutCase cases[] = {
        {quiet_fen, -1, -1, true}, {quiet_fen, -1, -5, true}, {quiet_fen, -1, 0, false},
        {quiet_fen, 0, 0, true},   {check_fen, -1, -1, false}, {check_fen, 0, -3, true},
    };
    for (const CutCase& c : cases) {
        ThreadData* td = fresh_thread();
        set_fen(td, c.fen);
        const int stored = 1234;
        tt_store(td->board.current_pos->key, c.entry_depth, 0, tt_exact, stored, score_none);
        // The window is fully open, so the stored 1234 comes back only through a table cut; a
        // searched node is expected to score differently.
        int s = run_qsearch(td, c.depth, -score_infinite, score_infinite);
        EXPECT_EQ(s == stored, c.cuts) << c.fen << " entry " << c.entry_depth << " depth " << c.depth;
    }
}

TEST(SearchQsearch, StandPatAboveBetaStoresALowerBoundWithoutMove) {
    for (int depth : {0, -1}) {
        ThreadData* td = fresh_thread();
        set_fen(td, quiet_fen);
        td->net.acc_stack[0].computed = 0;
        const int eval = evaluate(&td->net, td->board.current_pos, 0);
        // The one-point window lies below the evaluation, so standing pat already exceeds beta.
        // The result is the evaluation itself, not beta: with eval 100 and window 50 to 51, it is
        // 100.
        EXPECT_EQ(run_qsearch(td, depth, eval - 50, eval - 49), eval);
        uint64_t data;
        ASSERT_TRUE(tt_probe(td->board.current_pos->key, &data));
        EXPECT_TRUE(tt_entry_lower(data));
        EXPECT_EQ(tt_entry_depth(data), depth);
        EXPECT_EQ(tt_entry_move(data), 0u);
        EXPECT_EQ(tt_entry_score(data), eval);
        EXPECT_EQ(tt_entry_eval(data), eval);
    }
}

TEST(SearchQsearch, NeverOverwritesAnEntryOfThisSearchWithDepth) {
    ThreadData* td = fresh_thread();
    set_fen(td, quiet_fen);
    // tt_mask + 1 is a power of two, so one key bit flips: bit 19 for a table of 65536 slots.
    const uint64_t other_key = td->board.current_pos->key ^ ((tt_mask + 1) << 3);  // same slot, another position
    // Depth 1 is above the depth 0 searched next, and the entry carries the current age, so it has
    // to survive that search.
    tt_store(other_key, 1, 0, tt_lower_bound, 10, 10);
    run_qsearch(td, 0, -score_infinite, score_infinite);
    uint64_t data;
    EXPECT_TRUE(tt_probe(other_key, &data));
    tt_age += 1u << 25;  // the next search may replace it
    run_qsearch(td, 0, -score_infinite, score_infinite);
    // The same call at the same depth now evicts the entry, which shows that age alone had
    // protected it.
    EXPECT_FALSE(tt_probe(other_key, &data));
}

}  // namespace
