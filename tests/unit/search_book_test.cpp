// The opening book: the published Polyglot keys, the choice among entries on every build, and
// the lookup in Debian's gnuchess book against a scan of the whole file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "board/fen.h"
#include "search/book.h"
#include "search/root_moves.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

struct KeyCase {
    const char* fen;
    uint64_t key;
};

// The test keys published with the book format.
TEST(BookKey, PublishedKeys) {
    const KeyCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0x463b96181691fc9cULL},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ULL},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ULL},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22a48b5a8e47ff78ULL},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", 0x652a607ca3f242c1ULL},
        {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4", 0x00fdd303c946bdd9ULL},
        {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3", 0x3c8123ea7b067637ULL},
        {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4", 0x5c3f9b829b279560ULL},
    };
    fresh_thread();
    for (const KeyCase& c : cases) {
        Position pos;
        ASSERT_TRUE(parse_fen(c.fen, &pos, false)) << c.fen;
        EXPECT_EQ(polyglot_key(pos), c.key) << c.fen;
    }
}

struct ChoiceCase {
    const char* name;
    std::vector<uint16_t> weights;
    bool random;
    uint64_t random_value;
    int32_t chosen;
};

BookEntries entries_with(const std::vector<uint16_t>& weights) {
    BookEntries found{};
    for (uint16_t weight : weights) {
        found.entries[found.count++] = {0, weight};
        found.total_weight += weight;
    }
    return found;
}

TEST(BookChoice, GreatestWeightOrWeightedDraw) {
    const ChoiceCase cases[] = {
        {"greatest weight", {3, 7, 5}, false, 0, 1},
        {"a tie keeps the first in the file", {10, 10}, false, 0, 0},
        {"weight 0 is never the greatest", {0, 0, 1}, false, 0, 2},
        {"all weights 0", {0, 0}, false, 0, -1},
        {"random, first share", {1, 3}, true, 0, 0},
        {"random, second share from its start", {1, 3}, true, 1, 1},
        {"random, second share to its end", {1, 3}, true, 3, 1},
        {"random, taken modulo the total", {1, 3}, true, 4, 0},
        {"random skips weight 0", {0, 2, 0, 2}, true, 2, 3},
        {"random with all weights 0", {0, 0}, true, 5, -1},
        {"random beyond 32767 of the total", {30000, 30000, 5000}, true, 64999, 2},
    };
    for (const ChoiceCase& c : cases) {
        BookEntries found = entries_with(c.weights);
        EXPECT_EQ(choose_book_entry(found, c.random, c.random_value), c.chosen) << c.name;
    }
}

// Seeded with consecutive clock readings, as searches a few milliseconds apart are, every build
// must choose each entry about as often as its weight says, also when the total is above 32768.
TEST(BookChoice, ClockSeedsFollowTheWeightsOnEveryBuild) {
    // Black's replies to 1. e4 in Debian's gnuchess book: total weight 34884.
    const std::vector<uint16_t> weights = {14550, 10621, 3913, 2340, 1135, 922, 860, 303, 167, 48, 12, 8, 5};
    BookEntries found = entries_with(weights);
    constexpr int64_t draws = 2000000;
    const int64_t first_clock[] = {0, 4294967296LL - draws / 2, 123456789012LL};  // the seed wraps at 2^32
    for (int64_t start : first_clock) {
        std::vector<int64_t> count(weights.size(), 0);
        for (int64_t clock = start; clock < start + draws; clock++) {
            int32_t chosen = choose_book_entry(found, true, book_random_value(clock));
            ASSERT_GE(chosen, 0);
            count[size_t(chosen)]++;
        }
        for (size_t i = 0; i < weights.size(); i++) {
            double expected = double(draws) * weights[i] / found.total_weight;
            // Five standard deviations of the count, at least.
            EXPECT_NEAR(double(count[i]), expected, 5 * std::sqrt(expected) + 1) << "entry " << i << " from " << start;
        }
    }
}

// A book move is played only when it is a root move, with its castling and promotion.
TEST(BookMove, PolyglotMovesBecomeRootMoves) {
    struct MoveCase {
        const char* fen;
        bool chess960;
        uint16_t polyglot_move;
        const char* text;  // "" when the move must not be played
    };
    auto polyglot = [](int from, int to, int promotion) { return uint16_t(to | from << 6 | promotion << 12); };
    const int e1 = 4, h1 = 7, a1 = 0, e8 = 60, h8 = 63, e7 = 52, g1 = 6;
    const MoveCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, polyglot(e1, h1, 0), "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, polyglot(e1, h1, 0), "e1h1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, polyglot(e1, a1, 0), "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, polyglot(e8, h8, 0), "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", true, polyglot(e8, h8, 0), "e8h8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, polyglot(e1, g1, 0), ""},  // not the book's castling
        {"r3k2r/8/8/8/8/8/8/R3K1NR w KQkq - 0 1", false, polyglot(e1, h1, 0), ""},  // g1 not empty
        {"8/4P1k1/8/8/8/8/8/K7 w - - 0 1", false, polyglot(e7, e8, 4), "e7e8q"},
        {"8/4P1k1/8/8/8/8/8/K7 w - - 0 1", false, polyglot(e7, e8, 1), "e7e8n"},
        {"8/4P1k1/8/8/8/8/8/K7 w - - 0 1", false, polyglot(e7, e8, 0), ""},  // a promotion needs its piece
        {"8/4P1k1/8/8/8/8/8/K7 w - - 0 1", false, polyglot(e7, e8, 5), ""},  // no such piece
        {"8/4P1k1/8/8/8/8/8/K7 w - - 0 1", false, polyglot(a1, a1, 0), ""},
    };
    ThreadData* td = fresh_thread();
    for (const MoveCase& c : cases) {
        set_fen(td, c.fen, nullptr, c.chess960);
        td->root_moves_end = gen_root_moves(td, td->root_moves);
        Move root = root_move_of_book_move(td, move_from_polyglot(*td->board.current_pos, c.polyglot_move));
        std::string played = root == kNoMove ? "" : move_to_uci(root, *td->board.current_pos).text;
        EXPECT_EQ(played, c.text) << c.fen << " chess960 " << c.chess960;
    }
}

// Debian's gnuchess book, read whole, as the oracle for the lookup.
const char* const gnuchess_book = "/usr/share/games/gnuchess/book.bin";

struct ScannedRecord {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

std::vector<ScannedRecord> scan_book(const char* path) {
    std::vector<ScannedRecord> records;
    FILE* file = std::fopen(path, "rb");
    if (!file) return records;
    unsigned char b[16];
    while (std::fread(b, 1, 16, file) == 16) {
        uint64_t key = 0;
        for (int i = 0; i < 8; i++) key = key << 8 | b[i];
        records.push_back({key, uint16_t(b[8] << 8 | b[9]), uint16_t(b[10] << 8 | b[11])});
    }
    std::fclose(file);
    return records;
}

std::vector<BookEntry> scanned_entries(const std::vector<ScannedRecord>& records, uint64_t key) {
    std::vector<BookEntry> out;
    for (const ScannedRecord& r : records)
        if (r.key == key) out.push_back({r.move, r.weight});
    return out;
}

// Along the line of greatest weights after each first move of the book, with both castling
// modes: the binary search finds exactly the key's records, every book move is a root move, and
// the engine's choice is the first entry of greatest weight.
TEST(BookGnuchess, LinesOfGreatestWeightMatchAScanOfTheFile) {
    std::vector<ScannedRecord> records = scan_book(gnuchess_book);
    if (records.empty()) GTEST_SKIP() << gnuchess_book << " is missing: install Debian's gnuchess-book";
    ASSERT_EQ(records.size(), 180358u);
    ThreadData* td = fresh_thread();
    std::snprintf(options.book_file, sizeof options.book_file, "%s", gnuchess_book);
    options.book_random = 0;
    int positions = 0, castlings = 0;
    for (bool chess960 : {false, true}) {
        set_fen(td, kStartFen, nullptr, chess960);
        std::vector<BookEntry> first_moves = scanned_entries(records, polyglot_key(*td->board.current_pos));
        ASSERT_EQ(first_moves.size(), 13u);
        for (const BookEntry& first : first_moves) {
            set_fen(td, kStartFen, nullptr, chess960);
            std::string line = move_to_uci(move_from_polyglot(*td->board.current_pos, first.move), *td->board.current_pos).text;
            for (int ply = 0; ply < 200; ply++) {
                set_fen(td, kStartFen, line.c_str(), chess960);
                td->root_moves_end = gen_root_moves(td, td->root_moves);
                const Position& pos = *td->board.current_pos;
                std::vector<BookEntry> expected = scanned_entries(records, polyglot_key(pos));
                BookEntries found;
                bool hit = read_book_entries(gnuchess_book, polyglot_key(pos), &found);
                ASSERT_EQ(hit, !expected.empty()) << line;
                if (!hit) break;
                positions++;
                ASSERT_EQ(found.count, int32_t(expected.size())) << line;
                size_t best = 0;
                for (size_t i = 0; i < expected.size(); i++) {
                    EXPECT_EQ(found.entries[i].move, expected[i].move) << line;
                    EXPECT_EQ(found.entries[i].weight, expected[i].weight) << line;
                    if (expected[i].weight > expected[best].weight) best = i;
                    EXPECT_NE(root_move_of_book_move(td, move_from_polyglot(pos, expected[i].move)), kNoMove)
                        << line << " book move " << expected[i].move;
                }
                Move chosen = find_book_move(td);
                ASSERT_NE(chosen, kNoMove) << line;
                EXPECT_STREQ(move_to_uci(chosen, pos).text, move_to_uci(move_from_polyglot(pos, expected[best].move), pos).text)
                    << line;
                castlings += (chosen & kMoveCastling) != 0;
                // The position command reads castling as the king's move in either notation.
                line += std::string(" ") + move_to_uci(chosen, pos).text;
            }
        }
    }
    EXPECT_GT(positions, 100);
    EXPECT_GT(castlings, 0);
}

}  // namespace
