/*
 * Fills lmr_table through init_lmr_table and compares sample entries with fixed values, including
 * the zeros where depth or move is 0 or 1.
 */
#include <gtest/gtest.h>

#include "search/lmr.h"

namespace {

TEST(SearchLmr, TableValues) {
    init_lmr_table();
    struct Case {
        int depth, move, value;
    };
    const Case cases[] = {{2, 2, 22}, {4, 16, 176}, {8, 8, 198}, {3, 2, 34}, {1, 100, 0}, {200, 1, 0},
                          {0, 50, 0}, {50, 0, 0},   {200, 127, 1175}};
    for (const Case& c : cases) EXPECT_EQ(lmr_table[c.depth][c.move], c.value) << c.depth << " " << c.move;
}

}  // namespace
