// Search through the test driver: mates with exact scores, draws, material won, determinism, abort.
#include <gtest/gtest.h>

#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

struct MateCase {
    const char* fen;
    int moves;  // mate in this many moves
    int depth;
    const char* best;
};

const MateCase mate_cases[] = {
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, 3, "a1a8"},
    {"kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1", 2, 5, "a1a6"},
};

TEST(SearchMates, FoundWithExactScoreColdAndWarm) {
    for (const MateCase& c : mate_cases) {
        ThreadData* td = fresh_thread();
        set_fen(td, c.fen);
        const int expected = mate_value - (2 * c.moves - 1);
        RootResult cold = search_fixed_depth(td, c.depth);
        EXPECT_EQ(cold.score, expected) << c.fen;
        EXPECT_STREQ(move_to_uci(cold.best, *td->current_pos).text, c.best) << c.fen;
        RootResult warm = search_fixed_depth(td, c.depth);
        EXPECT_EQ(warm.score, expected) << c.fen << " (warm table)";
    }
}

}  // namespace
