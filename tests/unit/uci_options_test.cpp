/*
 * Checks how decimal text becomes a 64-bit number and how one setoption line changes the global
 * options record. The SetOption tests start from the defaults, pass whole lines to apply_setoption
 * and read the outcome straight from options. That record keeps its values from one line to the
 * next, so the order of lines within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/options.h"
#include "uci/command_loop.h"
#include "uci/options.h"

namespace {

// Reading stops at the first character that does not fit, so "  -17x" gives -17, and text without
// digits, a lone sign included, gives 0. A result equal to INT64_MAX or INT64_MIN may be exact or
// saturated; the caller cannot tell which.
TEST(ParseDecimal, ReadsAsFarAsItGoesAndSaturates) {
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"42", 42},
        {"  -17x", -17},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

TEST(SetOption, StoresValuesAndClampsSpinsToTheirRange) {
    set_option_defaults();
    // The rows depend on their order, because a line that must change nothing expects what an
    // earlier row stored: Hashx expects the 48 of the HASH row, and the last three rows expect the
    // 64 of the row with tabs. Moving or inserting a Hash row means checking the ones after it.
    const struct {
        const char* line;
        // Points into the live options record, so it shows the value after the line is applied.
        const int32_t* field;
        int32_t value;
    } spins[] = {
        {"setoption name Hash value 1024", &options.hash_mb, 1024},
        {"setoption name Hash value 0", &options.hash_mb, 1},
        {"setoption name Hash value 99999999999999999999", &options.hash_mb, 67108864},
        {"setoption name Threads value 4096", &options.threads, 2048},
        {"setoption name Threads value -3", &options.threads, 1},
        {"setoption name DrawScore value -150", &options.draw_score, -100},
        {"setoption name MoveOverhead value 30", &options.move_overhead, 30},
        {"setoption name Strength value 0", &options.strength, 1},
        {"setoption name MultiPV value 300", &options.multi_pv, 256},
        {"setoption name SyzygyProbeLimit value 9", &options.syzygy_probe_limit, 7},
        {"setoption name SyzygyProbeDepth value 12", &options.syzygy_probe_depth, 12},
        {"setoption name hash value 64", &options.hash_mb, 64},  // names in any case
        {"setoption name MultiPv value 3", &options.multi_pv, 3},
        {"setoption name HASH value 48", &options.hash_mb, 48},
        {"SetOption NAME threads VALUE 6", &options.threads, 6},  // the line's words too
        {"setoption name Hashx value 8", &options.hash_mb, 48},   // another name: unchanged
        {"setoption\tname  Hash \t value\t 64", &options.hash_mb, 64},  // any run of blanks and tabs
        {"setoption name Hash value", &options.hash_mb, 64},              // no value: unchanged
        {"setoption name Hash  64", &options.hash_mb, 64},                 // no "value": unchanged
        {"setoptionx name Hash value 32", &options.hash_mb, 64},          // another command word
    };
    for (const auto& c : spins) {
        apply_setoption(c.line);
        EXPECT_EQ(*c.field, c.value) << c.line;
    }
}

// The reader has removed the line end; blanks around the word do not count, nor does its case.
TEST(SetOption, CheckValuesAreTrueOnlyForTheWordTrue) {
    set_option_defaults();
    const struct {
        const char* value;
        uint8_t expected;
    } cases[] = {{"true", 1}, {"TRUE", 1}, {"false", 0}, {"true ", 1}, {"  true\t", 1}, {"true x", 0},
                 {"1", 0},    {"True", 1}, {"FALSE", 0}, {"truex", 0}, {"", 0}};
    // A value other than the word stores 0 and does not keep the old setting: "true x" follows a
    // row that left 1.
    for (const auto& c : cases) {
        apply_setoption((std::string("setoption name Ponder value ") + c.value).c_str());
        EXPECT_EQ(options.ponder, c.expected) << c.value;
    }
}

TEST(SetOption, BookFileKeepsEveryByteUpTo511) {
    set_option_defaults();
    apply_setoption("setoption name BookFile value my  book.bin ");
    EXPECT_STREQ(options.book_file, "my  book.bin ");
    apply_setoption("setoption name BookFile value \t books/a.bin");
    EXPECT_STREQ(options.book_file, "books/a.bin") << "the blanks after value separate";
    apply_setoption("setoption name bookfile value Books/Main.BIN");
    EXPECT_STREQ(options.book_file, "Books/Main.BIN") << "the name in any case, the path as written";
    // Of the 700 characters the first 511 stay, and strlen also relies on the cut path being
    // terminated.
    std::string long_name(700, 'x');
    apply_setoption(("setoption name BookFile value " + long_name).c_str());
    EXPECT_EQ(std::strlen(options.book_file), 511u);
}

}  // namespace
