// The root probe: the filter rule on move scores as a table of cases, and whole root probes
// on compiled-in positions checked move by move with the WDL probe.
#include <vector>

#include "board/do_move.h"
#include "board/movegen.h"
#include "search/root_moves.h"
#include "tests/unit/tablebase_support.h"

namespace {

struct FilterCase {
    const char* what;
    int dtz, rule50;
    bool repeated;
    std::vector<int32_t> scores;
    std::vector<uint8_t> kept;
};

TEST(TablebaseRoot, FilterKeepsTheMovesThatHoldTheResult) {
    const FilterCase cases[] = {
        {"win: the mate and every win within the rule", 3, 0, false, {1, 5, 40, 0, -3}, {1, 1, 1, 0, 0}},
        {"win: best 5, every positive score up to 99", 5, 0, false, {5, 99, 100, 7}, {1, 1, 0, 1}},
        {"win after a repetition: only the fastest", 5, 10, true, {5, 9, 5, 30}, {1, 0, 1, 0}},
        {"win with best + rule50 = 100: only the fastest", 5, 95, false, {5, 6, 3 + 2, 8}, {1, 0, 1, 0}},
        {"win: a move into a bare minor piece draws", 9, 0, false, {0, 9}, {0, 1}},
        {"loss: rule50 30 and best -30 remove nothing", -30, 30, false, {-30, -12, -5}, {1, 1, 1}},
        {"loss: rule50 40 and best -30 keep the longest", -30, 40, false, {-30, -12, -30}, {1, 0, 1}},
        {"draw: the drawing moves", 0, 0, false, {0, -4, 3, 0}, {1, 0, 0, 1}},
        {"draw: no drawing move keeps the list whole", 0, 0, false, {-4, 3}, {1, 1}},
    };
    for (const FilterCase& c : cases) {
        std::vector<uint8_t> keep(c.scores.size());
        tb_root_filter(c.dtz, c.rule50, c.repeated, c.scores.data(), int(c.scores.size()), keep.data());
        EXPECT_EQ(keep, c.kept) << c.what;
    }
}

size_t legal_root_moves;

// Probes the root of a FEN with the full legal move list; returns the root score.
int32_t probe_root(ThreadData* td, const char* fen, std::vector<Move>* kept) {
    tb_test::set_fen(td, fen);
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_all_moves(*td->board.current_pos, list);
    td->root_moves_end = td->root_moves;
    for (MoveEntry* e = list; e != end; e++) {
        if (!move_is_legal(*td->board.current_pos, e->move)) continue;
        Move m = e->move;
        set_gives_check(*td->board.current_pos, m);
        *td->root_moves_end++ = RootMove{m, 0};
    }
    legal_root_moves = size_t(td->root_moves_end - td->root_moves);
    const int32_t score = filter_root_moves_by_tablebases(td);
    kept->clear();
    for (RootMove* m = td->root_moves; m < td->root_moves_end; m++) kept->push_back(m->move);
    return score;
}

// WDL for the side to move after a root move.
int wdl_after(ThreadData* td, Move move) {
    do_move(&td->board, move, nullptr);
    int success;
    const int wdl = tb_probe_wdl(&td->board, &success);
    td->board.current_pos--;
    EXPECT_NE(success, 0);
    return wdl;
}

TEST(TablebaseRoot, WinningRootKeepsOnlyWinningMoves) {
    ThreadData* td = tb_test::tablebase_thread();
    tb_test::quiet_tb_init("<empty>");
    std::vector<Move> kept;
    // KQvKR: many queen moves lose the queen or let the rook draw.
    const char* fen = "8/8/8/3k4/8/5r2/8/1QK5 w - - 0 1";
    const int32_t score = probe_root(td, fen, &kept);
    EXPECT_EQ(score, tb_win_score(*td->board.current_pos, 0));
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), legal_root_moves);
    for (Move m : kept) EXPECT_EQ(wdl_after(td, m), -2);
}

TEST(TablebaseRoot, DrawnRootKeepsTheDrawingMoves) {
    ThreadData* td = tb_test::tablebase_thread();
    tb_test::quiet_tb_init("<empty>");
    std::vector<Move> kept;
    // KRvKR: moves that leave the rook to be taken lose.
    EXPECT_EQ(probe_root(td, "8/8/3k4/8/8/3K4/7R/r7 w - - 0 1", &kept), 0);
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), legal_root_moves);
    for (Move m : kept) EXPECT_EQ(wdl_after(td, m), 0);
}

TEST(TablebaseRoot, WinOutOfReachOfTheFiftyMoveRuleScoresAsDraw) {
    ThreadData* td = tb_test::tablebase_thread();
    tb_test::quiet_tb_init("<empty>");
    std::vector<Move> kept;
    // KBNvK with a long way to mate: the win stands only while the counter leaves room.
    const char* fresh = "8/8/8/8/3k4/8/8/K1NB4 w - - 0 1";
    const int32_t win = probe_root(td, fresh, &kept);
    EXPECT_EQ(win, tb_win_score(*td->board.current_pos, 0));
    int success = 1;
    const int dtz = tb_probe_dtz(&td->board, &success);
    ASSERT_GT(dtz, 20);
    const std::string late = "8/8/8/8/3k4/8/8/K1NB4 w - - " + std::to_string(101 - dtz + 1) + " 80";
    EXPECT_EQ(probe_root(td, late.c_str(), &kept), 0);
    options.syzygy_50_move_rule = 0;
    EXPECT_EQ(probe_root(td, late.c_str(), &kept), tb_win_score(*td->board.current_pos, 0));
    options.syzygy_50_move_rule = 1;
}

}  // namespace
