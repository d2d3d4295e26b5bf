// Self-play game records: written in the compact layout and read back unchanged, both layouts
// read, and a file cut off by an interrupted run read up to its last whole record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/tables.h"
#include "tools/training/game_records.h"

namespace {

std::vector<uint16_t> codes(const std::vector<std::string>& texts) {
    std::vector<uint16_t> out;
    for (const std::string& t : texts) out.push_back(encode_move_text(t));
    return out;
}

// A standard game with both castlings, captures and an under-promotion; a Chess960 game (start 2,
// "bqnnrbkr") whose kings castle by taking their own rooks; mate and large scores.
std::vector<GameRecord> sample_games() {
    GameRecord standard;
    standard.result = 1;
    standard.opening = codes({"e2e4", "d7d5", "e4d5", "c7c6", "d5c6", "d8d2"});
    standard.moves = codes({"b1d2", "b8a6", "c6b7", "a6c5", "g1f3", "c8g4", "f1e2", "e7e6", "e1g1", "f8d6",
                            "b7a8n", "g8f6", "h2h3", "e8g8"});
    standard.scores = {310, -305, 298, -400, 12, 0, -1, 27000, -32000, 32000, -2, 5, 7, -7};

    GameRecord chess960;
    chess960.start = 2;
    chess960.result = -1;
    chess960.opening = codes({"g2g3", "g7g6"});
    chess960.moves = codes({"f1g2", "f8g7", "g1h1", "g8h8", "e2e4"});
    chess960.scores = {-20, 21, -19, 18, -30};

    GameRecord empty;  // no moves at all
    empty.start = 959;
    return {standard, chess960, empty};
}

std::string temp_path(const char* name) { return ::testing::TempDir() + name; }

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void expect_same(const GameRecord& a, const GameRecord& b) {
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.opening, b.opening);
    EXPECT_EQ(a.moves, b.moves);
    EXPECT_EQ(a.scores, b.scores);
}

class GameRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_board_tables(); }
};

TEST_F(GameRecords, CompactLayoutReadsBackEveryGame) {
    const std::vector<GameRecord> games = sample_games();
    std::string bytes(record_file_magic, sizeof record_file_magic);
    for (const GameRecord& g : games) ASSERT_TRUE(append_record(bytes, g));
    // One byte a move, and these scores differ little from the one before: about 2 bytes a position.
    EXPECT_LT(bytes.size(), 4 + 3 * 6 + 8 + 27 + 2 * 19);
    const std::string path = temp_path("compact.bin");
    write_file(path, bytes);
    std::vector<GameRecord> read;
    uint64_t complete = 0;
    bool compact = false;
    ASSERT_TRUE(read_records(path, read, &complete, &compact));
    EXPECT_TRUE(compact);
    EXPECT_EQ(complete, bytes.size());
    ASSERT_EQ(read.size(), games.size());
    for (size_t i = 0; i < games.size(); i++) expect_same(read[i], games[i]);

    // Cut anywhere inside the last two records: the whole ones before the cut are read.
    std::string first(record_file_magic, sizeof record_file_magic);
    append_record(first, games[0]);
    for (size_t cut = first.size(); cut < bytes.size() - 6; cut++) {
        write_file(path, bytes.substr(0, cut));
        read.clear();
        ASSERT_TRUE(read_records(path, read, &complete));
        EXPECT_GE(read.size(), 1u) << cut;
        EXPECT_LE(complete, cut);
        expect_same(read[0], games[0]);
    }
}

TEST_F(GameRecords, MoveThatIsNotLegalIsRefused) {
    GameRecord bad = sample_games()[0];
    bad.moves[3] = encode_move_text("e1e3");
    std::string bytes;
    EXPECT_FALSE(append_record(bytes, bad));
    EXPECT_TRUE(bytes.empty());

    // An index beyond the legal moves (the first opening move of the standard game made 255).
    std::string file(record_file_magic, sizeof record_file_magic);
    ASSERT_TRUE(append_record(file, sample_games()[0]));
    file[sizeof record_file_magic + 6] = char(255);
    const std::string path = temp_path("bad.bin");
    write_file(path, file);
    std::vector<GameRecord> read;
    uint64_t complete = 0;
    EXPECT_FALSE(read_records(path, read, &complete));
}

// Records of the first layout (the usual start, move codes and scores as 16-bit words) still read.
TEST_F(GameRecords, FirstLayoutReads) {
    const GameRecord game = sample_games()[0];
    std::string bytes;
    bytes += char(game.opening.size());
    bytes += char(game.result + 1);
    bytes += char(game.moves.size()), bytes += char(0);
    auto put16 = [&bytes](uint16_t v) { bytes += char(v & 255), bytes += char(v >> 8); };
    for (uint16_t m : game.opening) put16(m);
    for (size_t i = 0; i < game.moves.size(); i++) put16(game.moves[i]), put16(uint16_t(game.scores[i]));
    const std::string path = temp_path("first.bin");
    write_file(path, bytes + bytes.substr(0, 7));
    std::vector<GameRecord> read;
    uint64_t complete = 0;
    bool compact = true;
    ASSERT_TRUE(read_records(path, read, &complete, &compact));
    EXPECT_FALSE(compact);
    EXPECT_EQ(complete, bytes.size());
    ASSERT_EQ(read.size(), 1u);
    expect_same(read[0], game);
}

}  // namespace
