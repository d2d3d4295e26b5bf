// The figures of search control: time budget, aspiration windows and printed scores.
#include <gtest/gtest.h>

#include <cstdint>

#include "search/info.h"
#include "search/iterative_deepening.h"
#include "search/think.h"

namespace {

struct BudgetCase {
    const char* name;
    BudgetInput in;
    // Milliseconds expected exactly, except that -1 and -2 are markers for the two extreme clocks,
    // where the test checks only the sign and a bound.
    int64_t budget;
};

TEST(TimeBudget, FormulaCasesAndClamps) {
    // The overhead of 100 comes off the clock first. Sudden death at move 0 gives 59900 * 8 / 130
    // = 3686; a single root move leaves a twentieth of that, 184, and pondering adds 368 for 4054.
    // No budget may exceed the clock less the overhead, hence 900 from a clock of 1000.
    const BudgetCase cases[] = {
        {"sudden death at move 0", {60000, 0, 0, 0, 100, 20, false}, 3686},
        {"one root move", {60000, 0, 0, 0, 100, 1, false}, 184},
        {"ponder adds a tenth", {60000, 0, 0, 0, 100, 20, true}, 4054},
        {"movestogo 1 with increment is cut to the clock", {1000, 1000, 1, 0, 100, 20, false}, 900},
        {"movestogo 1", {1000, 0, 1, 0, 100, 20, false}, 360},
        {"increment before move 60", {60000, 1000, 0, 10, 100, 20, false}, 59900 * 8 / 95 + 2000},
        {"increment from move 60", {60000, 1000, 0, 60, 100, 20, false}, 59900 * 8 / 45 + 2000},
        {"no increment from move 60", {60000, 0, 0, 75, 100, 20, false}, 59900 * 8 / 70},
        {"clock below the overhead", {50, 0, 0, 0, 100, 20, false}, 0},
        {"movestogo -9 divides by nothing", {1000, 0, -9, 0, 100, 20, false}, 900},
        {"movestogo far below", {1000, 0, -2000000000, 0, 100, 20, false}, 900},
        {"largest clock", {INT64_MAX, INT64_MAX, 0, 0, 100, 20, false}, -1},
        {"smallest clock", {INT64_MIN, INT64_MIN, 0, 0, 100, 20, false}, -2},
    };
    for (const BudgetCase& c : cases) {
        int64_t budget = time_budget(c.in);
        if (c.budget == -1) {
            EXPECT_GT(budget, 0) << c.name;
            // Staying below INT64_MAX / 64 leaves room to multiply the budget by 17 for the soft
            // deadline and to add it to a clock reading.
            EXPECT_LT(budget, INT64_MAX / 64) << c.name << ": deadlines cannot overflow";
        } else if (c.budget == -2) {
            EXPECT_LE(budget, 0) << c.name;
            EXPECT_GT(budget, INT64_MIN / 64) << c.name;
        } else {
            EXPECT_EQ(budget, c.budget) << c.name;
        }
    }
}

struct DeadlineCase {
    const char* name;
    BudgetInput in;
    // The soft limit is where a search may stop early, the hard limit where its time is used up;
    // on the clock 3686 gives 3686 * 17 / 64 = 979 and 3686.
    int64_t soft, hard;
};

// On the clock a search may stop after 17/64 of its budget; "movetime" searches all of its time
// less MoveOverhead, whatever the clock, the root list or pondering would give.
TEST(SearchDeadlines, ClockAndMovetime) {
    // The eighth value is the movetime. Rows that leave it out are timed by the clock, so an
    // explicit 0 is a real limit of no time and must not be taken for a missing one.
    const DeadlineCase cases[] = {
        {"sudden death", {60000, 0, 0, 0, 100, 20, false}, 3686 * 17 / 64, 3686},
        {"movetime 1000", {1000000000000, 0, 0, 0, 100, 20, false, 1000}, 900, 900},
        {"movetime with one root move and pondering", {1000000000000, 0, 0, 0, 100, 1, true, 1000}, 900, 900},
        {"movetime ignores the clock", {50, 0, 0, 0, 100, 20, false, 5000}, 4900, 4900},
        {"movetime below the overhead", {1000000000000, 0, 0, 0, 100, 20, false, 40}, 0, 0},
        {"movetime 0", {1000000000000, 0, 0, 0, 100, 20, false, 0}, 0, 0},
    };
    for (const DeadlineCase& c : cases) {
        SearchDeadlines deadlines = search_deadlines(c.in);
        EXPECT_EQ(deadlines.soft, c.soft) << c.name;
        EXPECT_EQ(deadlines.hard, c.hard) << c.name;
        // The budget reported is the hard limit in both modes, also when movetime replaces the
        // formula.
        EXPECT_EQ(deadlines.budget, c.hard) << c.name;
    }
    SearchDeadlines largest = search_deadlines({0, 0, 0, 0, 0, 20, false, INT64_MAX});
    EXPECT_GT(largest.hard, 0);
    EXPECT_LT(largest.hard, INT64_MAX / 64) << "deadlines cannot overflow";
}

// Up to depth 3 the window is full. From depth 4 it reaches 6 to each side of the previous score,
// so 20 gives 14 to 26, and bounds are cut at 32767 in size.
TEST(AspirationWindow, WindowsAndTheirWidening) {
    AspirationWindow w = initial_window(3, 50);
    EXPECT_EQ(w.alpha, -32767);
    EXPECT_EQ(w.beta, 32767);
    w = initial_window(4, 20);
    EXPECT_EQ(w.alpha, 14);
    EXPECT_EQ(w.beta, 26);
    AspirationWindow high = w;
    // A score at or above beta moves beta to the score plus delta, 40 + 6 = 46, and leaves alpha
    // alone. Delta then grows by half, from 6 to 9.
    widen_window(high, 40);
    EXPECT_EQ(high.alpha, 14);
    EXPECT_EQ(high.beta, 46);
    EXPECT_EQ(high.delta, 9);
    AspirationWindow low = w;
    // A score at or below alpha moves alpha to 0 - 6 = -6 and also pulls beta in to the middle of
    // the old window, (14 + 26) / 2 = 20.
    widen_window(low, 0);
    EXPECT_EQ(low.alpha, -6);
    EXPECT_EQ(low.beta, 20);
    EXPECT_EQ(low.delta, 9);
    EXPECT_EQ(initial_window(5, 32762).beta, 32767);
    EXPECT_EQ(initial_window(5, -32762).alpha, -32767);

    // Each step adds half of delta, rounded down: 9 + 4 = 13, 13 + 6 = 19, 19 + 9 = 28.
    const int32_t deltas[] = {6, 9, 13, 19, 28, 42};
    AspirationWindow grow = initial_window(4, 0);
    for (int32_t delta : deltas) {
        EXPECT_EQ(grow.delta, delta);
        widen_window(grow, grow.beta);
    }
    while (grow.delta <= 65533) widen_window(grow, grow.beta);
    // The full window is 65534 wide, so with delta past 65533 both bounds must open, even for a
    // score of 0 that lies inside the window.
    widen_window(grow, 0);
    EXPECT_EQ(grow.alpha, -32767) << "a window that has grown past every score is full";
    EXPECT_EQ(grow.beta, 32767);
}

// A tb of -32767 means that there is no tablebase score. The value counts moves when is_mate is
// set and centipawns otherwise.
struct ScoreCase {
    int32_t search;
    int32_t tb;
    bool is_mate;
    int32_t value;
};

// Mate distance is (32767 - size of the score) / 2, rounded down: 32763 gives 2, and 27766 gives
// 5001 / 2 = 2500, the longest distance printed as a mate. A tablebase score replaces an ordinary
// search score, so 32526 prints as 241 / 2 = 120, but a mate found by the search is kept.
TEST(PrintedScore, CentipawnsMatesAndTablebaseScores) {
    const ScoreCase cases[] = {
        {32765, -32767, true, 1},   {32763, -32767, true, 2},   {-32764, -32767, true, -1},
        {-32762, -32767, true, -2}, {27766, -32767, true, 2500}, {27765, -32767, false, 27765},
        {-27765, -32767, false, -27765}, {150, 32526, true, 120}, {-32764, 32526, true, -1},
        {50, 0, false, 0},          {0, -32767, false, 0},
    };
    for (const ScoreCase& c : cases) {
        PrintedScore p = printed_score(c.search, c.tb);
        EXPECT_EQ(p.is_mate, c.is_mate) << c.search << " " << c.tb;
        EXPECT_EQ(p.value, c.value) << c.search << " " << c.tb;
    }
}

}  // namespace
