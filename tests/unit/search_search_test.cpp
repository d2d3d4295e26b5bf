// Search through the test driver: mates with exact scores, draws, material won, determinism, abort.
#include <gtest/gtest.h>

#include <string>

#include "search/tt.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

// Independent oracle: the side to move mates in at most n moves (exhaustive, no pruning).
bool mates_in(ThreadData* td, int n) {
    for (Move m : legal_moves(*td->board.current_pos)) {
        do_move(&td->board, m, nullptr);
        std::vector<Move> replies = legal_moves(*td->board.current_pos);
        bool forced = replies.empty() ? in_check(*td->board.current_pos) : n > 1;
        for (size_t i = 0; forced && i < replies.size(); ++i) {
            do_move(&td->board, replies[i], nullptr);
            forced = mates_in(td, n - 1);
            td->board.current_pos--;
        }
        td->board.current_pos--;
        if (forced) return true;
    }
    return false;
}

struct MateCase {
    const char* fen;
    int moves;  // shortest mate, in moves
    int depth;
};

TEST(SearchMates, FoundWithExactScoreColdAndWarm) {
    const MateCase cases[] = {
        {"7k/8/6K1/8/8/8/8/R7 w - - 0 1", 1, 3},
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, 3},
        {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, 5},
        {"k7/8/2K5/8/8/8/8/7R w - - 0 1", 2, 5},
        {"k7/8/K7/8/8/8/8/1R6 w - - 0 1", 3, 7},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 3, 7},
    };
    for (const MateCase& c : cases) {
        ThreadData* td = fresh_thread();
        set_fen(td, c.fen);
        ASSERT_TRUE(mates_in(td, c.moves)) << c.fen;
        ASSERT_FALSE(c.moves > 1 && mates_in(td, c.moves - 1)) << c.fen;
        const int expected = mate_value - (2 * c.moves - 1);
        RootResult cold = search_fixed_depth(td, c.depth);
        EXPECT_EQ(cold.score, expected) << c.fen;
        RootResult warm = search_fixed_depth(td, c.depth);
        EXPECT_EQ(warm.score, expected) << c.fen << " (warm table)";
        // The move chosen keeps the mate: after it the opponent is mated in one move less.
        do_move(&td->board, cold.best, nullptr);
        bool keeps = legal_moves(*td->board.current_pos).empty();
        if (!keeps) {
            keeps = true;
            for (Move r : legal_moves(*td->board.current_pos)) {
                do_move(&td->board, r, nullptr);
                keeps = keeps && mates_in(td, c.moves - 1);
                td->board.current_pos--;
            }
        }
        td->board.current_pos--;
        EXPECT_TRUE(keeps) << c.fen;
    }
}

struct DrawCase {
    const char* fen;
    const char* game_moves;  // played by the position set-up
    const char* line;        // played from the root of the search line, up to the node
    int ply;
    int draw_score;
    int expected;
};

// Plays the moves of text from the line's root, each recorded for the evaluation, as the search does.
int play_line(ThreadData* td, const char* text) {
    td->net.acc_stack[0].computed = 0;
    int ply = 0;
    for (const char* c = text; c && *c; ++ply) {
        Move m = find_move(*td->board.current_pos, std::string(c, 4).c_str());
        do_move(&td->board, m, &td->net.acc_stack[ply]);
        td->board.move_stack[ply + 2] = m;
        td->net.acc_stack[ply + 1].computed = 0;
        c += c[4] ? 5 : 4;
    }
    return ply;
}

TEST(SearchDraws, StalemateRepetitionFiftyMovesAndBareMinor) {
    const DrawCase cases[] = {
        {"7k/8/6K1/5Q2/8/8/8/8 w - - 0 1", nullptr, "f5f7", 1, 10, -10},  // stalemate at an odd ply
        {kStartFen, "g1f3 g8f6 f3g1 f6g8", nullptr, 1, 20, -20},         // repetition
        {kStartFen, "g1f3 g8f6 f3g1 f6g8", nullptr, 2, 20, 20},
        {"7k/8/6K1/8/8/8/8/R7 b - - 100 80", nullptr, nullptr, 1, 0, 0},  // fifty moves
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 100 80", nullptr, nullptr, 3, 0, 3 - mate_value},  // ... unless mated
        {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", nullptr, nullptr, 1, 5, -5},  // king and bishop against king
    };
    for (const DrawCase& c : cases) {
        ThreadData* td = fresh_thread();
        options.draw_score = c.draw_score;
        set_fen(td, c.fen, c.game_moves);
        int played = play_line(td, c.line);
        if (c.line) {
            ASSERT_EQ(played, c.ply);
        }
        td->static_evals[c.ply] = score_none;
        EXPECT_EQ(search(td, pv_node, c.ply, 4, -score_infinite, score_infinite, 0), c.expected) << c.fen;
    }
    options.draw_score = 0;
}

TEST(SearchTactics, HangingQueenIsTaken) {
    ThreadData* td = fresh_thread();
    set_fen(td, "4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1");
    RootResult r = search_fixed_depth(td, 5);
    EXPECT_STREQ(move_to_uci(r.best, *td->board.current_pos).text, "d2d5");
    EXPECT_GT(r.score, 400);
}

TEST(SearchNodes, MateDistancePruningBeforeTheTable) {
    ThreadData* td = fresh_thread();
    set_fen(td, kStartFen);
    td->static_evals[5] = score_none;
    EXPECT_EQ(search(td, all_node, 5, 3, 32761, 32762, 0), 32761);
    EXPECT_EQ(td->nodes, 1);
}

// Near the fifty-move limit the table keeps its entries per count: an entry of the position at
// another count gives no cut-off there, one of the same count does, and below the limit any does.
TEST(SearchNodes, NoTableCutFromAnotherCountNearTheFiftyMoveLimit) {
    const int planted = 1234;
    const struct Case {
        int stored_count, searched_count;
        bool cuts;
    } cases[] = {{40, 60, true}, {40, 95, false}, {94, 95, false}, {95, 95, true}, {96, 95, false}};
    auto fen = [](int count) { return "8/8/4k3/8/8/8/3QK3/8 w - - " + std::to_string(count) + " 1"; };
    for (const Case& c : cases) {
        ThreadData* td = fresh_thread();
        set_fen(td, fen(c.stored_count).c_str());
        tt_store(tt_key(*td->board.current_pos), 20, 0, tt_exact, planted, 0);
        set_fen(td, fen(c.searched_count).c_str());
        td->static_evals[1] = score_none;
        const int s = search(td, pv_node, 1, 4, -score_infinite, score_infinite, 0);
        EXPECT_EQ(s == planted, c.cuts) << c.stored_count << " then " << c.searched_count << ": " << s;
    }
}

// A fixed-depth single-threaded search visits the same nodes on every run and on every build. The count
// changes with any deliberate change of the search or the evaluation; it must never differ between builds.
constexpr int64_t kiwipete_depth9_nodes = 28121;

TEST(SearchNodes, DeterministicNodeCount) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    ThreadData* td = fresh_thread();
    set_fen(td, fen);
    RootResult first = search_fixed_depth(td, 9);
    td = fresh_thread();
    set_fen(td, fen);
    RootResult second = search_fixed_depth(td, 9);
    EXPECT_EQ(first.nodes, kiwipete_depth9_nodes);
    EXPECT_EQ(first.nodes, second.nodes);
    EXPECT_EQ(first.best, second.best);
    EXPECT_EQ(first.score, second.score);
}

// The node limit stops the search through the saved context, leaving the root in place.
TEST(SearchNodes, NodeLimitAbortsThroughTheSavedContext) {
    ThreadData* td = fresh_thread();
    set_fen(td, kStartFen);
    Position* root = td->board.current_pos;
    limits.node_limit = 5000;
    node_check_interval = 100;
    next_node_check = 100;
    RootResult r = search_fixed_depth(td, 30);
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(stop_requested());
    EXPECT_GE(r.nodes, 5000);
    EXPECT_LT(r.nodes, 5200);
    EXPECT_EQ(td->board.current_pos, root);
    limits.stop_flag.store(0);
    limits.node_limit = default_node_limit;
}

// Near the end of the per-ply arrays a node searches no deeper: its static evaluation, or the draw
// score when in check. The line to ply 1000 is a chain of null moves, so the accumulators stay valid.
int search_at_ply_limit(ThreadData* td, const char* fen, int ply) {
    set_fen(td, fen);
    Position* line = td->board.current_pos;
    for (int i = 1; i <= ply; ++i) {
        line[i] = line[i - 1];
        flip_position(&line[i]);
    }
    for (int i = 0; i <= ply; ++i) {
        td->net.acc_stack[i].computed = 0;
        td->net.acc_stack[i].change_count = 0;
        td->net.acc_stack[i].king_moved = 0;
        td->board.move_stack[i + 1] = 0;  // null moves
    }
    td->board.current_pos = line + ply;
    td->static_evals[ply] = score_none;
    return search(td, pv_node, ply, 6, -score_infinite, score_infinite, 0);
}

TEST(SearchNodes, PlyGuardStopsTheLineNearTheEndOfThePerPlyArrays) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    ThreadData* td = fresh_thread();
    int guarded = search_at_ply_limit(td, fen, 1000);
    EXPECT_EQ(guarded, evaluate(&td->net, td->board.current_pos, 1000));
    EXPECT_EQ(td->nodes, 1);
    EXPECT_EQ(qsearch(td, pv_node, 1000, -3, -score_infinite, score_infinite), guarded);

    options.draw_score = 7;
    EXPECT_EQ(search_at_ply_limit(td, "4k3/8/8/8/8/8/8/r3K3 w - - 0 1", 1000), 7);  // in check
    options.draw_score = 0;

    td = fresh_thread();
    search_at_ply_limit(td, fen, 990);
    EXPECT_GT(td->nodes, 1);  // below the guard the node is searched
}

}  // namespace
