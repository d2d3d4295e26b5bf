// WDL and DTZ probes against the answers of an independent prober: the compiled-in tables on
// every build, the five-man tables through SyzygyPath where directory tables are read.
#include "tests/unit/tablebase_support.h"

namespace {

using tb_test::ProberRow;

#include "tests/unit/tablebase_prober_rows.inc"

void expect_prober_answers(const ProberRow* rows, size_t count) {
    ThreadData* td = tb_test::tablebase_thread();
    for (size_t i = 0; i < count; i++) {
        tb_test::set_fen(td, rows[i].fen);
        const tb_test::Probe p = tb_test::probe_both(td);
        ASSERT_NE(p.wdl_success, 0) << rows[i].fen;
        ASSERT_NE(p.dtz_success, 0) << rows[i].fen;
        const tb_test::Expected mine = tb_test::as_prober_answer(*td->board.current_pos, p.wdl, p.dtz);
        EXPECT_EQ(mine.wdl, rows[i].wdl) << rows[i].fen;
        EXPECT_EQ(mine.dtz, rows[i].dtz) << rows[i].fen;
    }
}

TEST(TablebaseProber, CompiledInTablesAnswerAsTheProber) {
    tb_test::tablebase_thread();
    tb_test::quiet_tb_init("<empty>");
    expect_prober_answers(compiled_in_rows, std::size(compiled_in_rows));
}

TEST(TablebaseProber, FiveManTablesThroughSyzygyPathAnswerAsTheProber) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    tb_test::tablebase_thread();
    tb_test::quiet_tb_init(tb_test::five_man_dir());
    expect_prober_answers(five_man_rows, std::size(five_man_rows));
    tb_test::quiet_tb_init("<empty>");
}

// Without the directory a five-man position fails, and its smaller neighbours still answer.
TEST(TablebaseProber, FiveManPositionsFailWithoutTheirTables) {
    ThreadData* td = tb_test::tablebase_thread();
    tb_test::quiet_tb_init("<empty>");
    tb_test::set_fen(td, "4k3/8/8/8/8/8/8/KRB4r w - - 0 1");  // no capture to try
    int success;
    tb_probe_wdl(&td->board, &success);
    EXPECT_EQ(success, 0);
    tb_test::set_fen(td, compiled_in_rows[0].fen);
    tb_probe_wdl(&td->board, &success);
    EXPECT_NE(success, 0);
}

}  // namespace

// The prober's move names are read against the legal moves whatever way they tell two like
// pieces apart (file, rank or whole square), so that moves compare by their squares.
TEST(TablebaseProber, MoveNamesOfEveryDisambiguationStyleFindTheirMove) {
    ThreadData* td = tb_test::tablebase_thread();
    struct Case {
        const char* fen;
        const char* name;
        const char* uci;  // empty: no one legal move
    } cases[] = {
        {"8/7R/8/8/8/k7/8/2R1K3 w - - 0 1", "R7c7", "h7c7"},  // by rank where the standard uses the file
        {"8/7R/8/8/8/k7/8/2R1K3 w - - 0 1", "Rhc7", "h7c7"},
        {"8/7R/8/8/8/k7/8/2R1K3 w - - 0 1", "R1c7", "c1c7"},
        {"8/7R/8/8/8/k7/8/2R1K3 w - - 0 1", "Rh7c7", "h7c7"},
        {"8/7R/8/8/8/k7/8/2R1K3 w - - 0 1", "Rc7", ""},       // either rook
        {"8/7R/8/8/8/k7/8/2R1K3 w - - 0 1", "Rb5", ""},       // neither
        {"7k/8/4R1R1/8/8/8/8/K7 w - - 0 1", "Re6f6", "e6f6"},  // both on one rank: the whole square
        {"7k/8/4R1R1/8/8/8/8/K7 w - - 0 1", "Rgf6", "g6f6"},
        {"k7/8/8/3n4/8/3n4/8/K7 b - - 0 1", "Nd5b4", "d5b4"},   // black's squares as written
        {"k7/8/8/3n4/8/3n4/8/K7 b - - 0 1", "N3b4", "d3b4"},
        {"k7/8/8/3n4/8/3n4/8/K7 b - - 0 1", "Nb4", ""},
        {"2r5/3P4/8/8/8/k7/8/4K3 w - - 0 1", "d8=N", "d7d8n"},
        {"2r5/3P4/8/8/8/k7/8/4K3 w - - 0 1", "dxc8=R", "d7c8r"},
        {"2r5/3P4/8/8/8/k7/8/4K3 w - - 0 1", "d8", ""},          // a pawn on the seventh promotes
        {"2r5/3P4/8/8/8/k7/8/4K3 w - - 0 1", "Kf2+", "e1f2"},
    };
    for (const Case& c : cases) {
        tb_test::set_fen(td, c.fen);
        EXPECT_EQ(tb_test::prober_move_uci(*td->board.current_pos, c.name), c.uci) << c.fen << " " << c.name;
    }
}
