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
