// Transposition table: score conversion, replacement rules, packing and checking of stored moves.
#include <gtest/gtest.h>

#include "search/tt.h"
#include "tests/unit/search_support.h"

namespace {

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

uint64_t entry(int depth, uint64_t bound, uint32_t age) { return uint64_t(depth + 55) | bound | age; }

TEST(SearchTt, ReplacementRules) {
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
        {all_node, 0, -1, true},                                // an empty slot counts as depth -55 (age 0 here)
        {all_node, entry(60, tt_upper_bound, 0u), 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tt_should_replace(c.node_type, c.old, c.depth), c.replace) << std::hex << c.old << std::dec << " " << c.depth;
    tt_age = 0;
    EXPECT_TRUE(tt_should_replace(all_node, 0, -55));
    tt_age = saved_age;
}

TEST(SearchTt, AgeWrapsWithoutTouchingTheOtherFields) {
    const uint32_t saved_age = tt_age;
    tt_age = 127u << 25;
    tt_age += 1u << 25;
    EXPECT_EQ(tt_age, 0u);
    tt_age = saved_age;
}

}  // namespace
