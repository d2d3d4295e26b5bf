// Tablebases through the pipe: the root score and "tbhits" in the info lines, damaged table
// files that must not stop the engine, and eight threads loading five-man tables together.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/support/engine_process.h"

namespace {

constexpr int timeout_ms = 120000;  // qemu, wine and the sanitizer builds are slow

struct Answer {
    std::vector<std::string> lines;
    std::string bestmove;
};

// Sends the commands, then reads until "bestmove" (or, with no "go", until "readyok").
Answer talk(EngineProcess& engine, const std::string& commands) {
    const bool searching = commands.find("go ") != std::string::npos;
    send_text(engine, commands + (searching ? "" : "isready\n"));
    Answer a;
    std::string line;
    while (read_line(engine, line, timeout_ms)) {
        a.lines.push_back(line);
        if (searching && line.rfind("bestmove", 0) == 0) {
            a.bestmove = line;
            break;
        }
        if (!searching && line == "readyok") break;
    }
    return a;
}

const std::string& last_info(const Answer& a) {
    static const std::string none;
    for (auto it = a.lines.rbegin(); it != a.lines.rend(); ++it)
        if (it->rfind("info multipv", 0) == 0) return *it;
    return none;
}

int quit(EngineProcess& engine) {
    send_text(engine, "quit\n");
    std::string rest;
    read_all(engine, rest, timeout_ms);
    return wait_exit(engine, timeout_ms);
}

// A host directory as the engine names it: the Windows build runs under wine, which shows
// the host's root as drive Z:.
std::string engine_path(const std::string& dir) { return engine_is_windows_build() ? "Z:" + dir : dir; }

std::string five_man_dir() {
    const char* dir = std::getenv("KASTELO_SYZYGY5_DIR");
    return dir && *dir ? engine_path(dir) : "";
}

TEST(TablebaseSession, RootScoreAndTbhitsFromTheCompiledInTables) {
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    struct Case {
        const char* fen;
        const char* score_kind;
        int sign;
    } cases[] = {
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "mate", 1},     // KQvK: won
        {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", "mate", -1},    // lost
        {"8/8/3k4/8/8/3K4/7R/r7 w - - 0 1", "cp", 0},     // KRvKR: drawn
    };
    for (const Case& c : cases) {
        const Answer a = talk(engine, std::string("position fen ") + c.fen + "\ngo depth 6\n");
        ASSERT_FALSE(a.bestmove.empty()) << c.fen;
        const std::string& info = last_info(a);
        EXPECT_GT(std::atoll(word_after(info, "tbhits").c_str()), 0) << info;
        EXPECT_NE(info.find(std::string("score ") + c.score_kind), std::string::npos) << info;
        const long long value = std::atoll(word_after(info, c.score_kind).c_str());
        EXPECT_EQ((value > 0) - (value < 0), c.sign) << info;
    }
    EXPECT_EQ(quit(engine), 0);
}

TEST(TablebaseSession, DamagedTableFilesDoNotStopTheEngine) {
    char name[] = "/tmp/kastelo-tb-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    // KRPvKR: empty; KRBvKR: the right magic number followed by noise.
    std::fclose(std::fopen((dir + "/KRPvKR.rtbw").c_str(), "wb"));
    FILE* f = std::fopen((dir + "/KRBvKR.rtbw").c_str(), "wb");
    const unsigned char magic[4] = {0x71, 0xE8, 0x23, 0x5D};
    std::fwrite(magic, 1, 4, f);
    for (int i = 0; i < 5000; i++) std::fputc((i * 7919 + 13) & 255, f);
    std::fclose(f);

    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    const Answer set = talk(engine, "setoption name SyzygyPath value " + engine_path(dir) + "\n");
    EXPECT_EQ(set.lines.front(), "info string Found 37 WDL and 35 DTZ tablebase files. Largest 5-men.");
    for (const char* fen : {"8/8/4k3/8/2P5/2K5/1R6/5r2 w - - 0 1", "8/8/4k3/8/8/2K5/1R6/2B2r2 b - - 0 1"}) {
        for (int round = 0; round < 2; round++) {
            const Answer a = talk(engine, std::string("position fen ") + fen + "\ngo depth 8\n");
            EXPECT_FALSE(a.bestmove.empty()) << fen;
        }
    }
    EXPECT_EQ(quit(engine), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A six-man position whose captures lead into five-man tables that no thread has loaded yet.
TEST(TablebaseThreads, EightThreadsLoadFiveManTablesTogether) {
    const std::string dir = five_man_dir();
    if (dir.empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    talk(engine, "setoption name Threads value 8\nsetoption name SyzygyPath value " + dir + "\n");
    for (const char* fen : {"8/6k1/8/3n4/1r2P3/2K5/8/R7 w - - 0 1", "1r6/6k1/8/8/3n4/2K1BR2/8/8 w - - 0 1"}) {
        const Answer a = talk(engine, std::string("position fen ") + fen + "\ngo depth 14\n");
        ASSERT_FALSE(a.bestmove.empty()) << fen;
        EXPECT_GT(std::atoll(word_after(last_info(a), "tbhits").c_str()), 0) << last_info(a);
        talk(engine, "ucinewgame\n");
    }
    EXPECT_EQ(quit(engine), 0);
}


// Registers a directory list that holds a missing directory and the five-man tables, joined
// by this build's separator, and searches positions that need them; returns the found line,
// the search lines without timing and the found line of the same list joined by the other
// separator.
std::vector<std::string> five_man_searches() {
    const char separator = engine_is_windows_build() ? ';' : ':';
    const char other = engine_is_windows_build() ? ':' : ';';
    const std::string missing = engine_path("/kastelo-no-such-dir");
    EngineProcess engine;
    EXPECT_TRUE(start_engine(engine, {}));
    std::vector<std::string> out;
    out.push_back(talk(engine, "setoption name SyzygyPath value " + missing + separator + five_man_dir() + "\n").lines.front());
    const char* const fens[] = {
        "8/8/4k3/8/2P5/2K5/1R6/5r2 w - - 0 1",     // KRPvKR at the root
        "8/8/4k3/8/8/2K5/1R6/2B2r2 b - - 0 1",     // KRBvKR, the losing side to move
        "8/6k1/8/3n4/1r2P3/2K5/8/R7 w - - 0 1",    // six men: captures lead into five-man tables
    };
    for (const char* fen : fens) {
        const Answer a = talk(engine, std::string("ucinewgame\nposition fen ") + fen + "\ngo depth 9\n");
        for (const std::string& line : a.lines)
            if (line.rfind("info multipv", 0) == 0 || line.rfind("bestmove", 0) == 0) out.push_back(without_timing(line));
    }
    out.push_back(talk(engine, "setoption name SyzygyPath value " + missing + other + five_man_dir() + "\n").lines.front());
    EXPECT_EQ(quit(engine), 0);
    return out;
}

// The host's own build, with no runner, as the reference every deliverable must match.
std::vector<std::string> five_man_searches_on_reference() {
    const char* reference = std::getenv("KASTELO_REFERENCE_ENGINE");
    const std::string saved[3] = {std::getenv("KASTELO_ENGINE") ? std::getenv("KASTELO_ENGINE") : "",
                                  std::getenv("KASTELO_RUNNER") ? std::getenv("KASTELO_RUNNER") : "",
                                  std::getenv("KASTELO_TAG_VARIANT") ? std::getenv("KASTELO_TAG_VARIANT") : ""};
    setenv("KASTELO_ENGINE", reference, 1);
    setenv("KASTELO_RUNNER", "", 1);
    setenv("KASTELO_TAG_VARIANT", "reference", 1);
    std::vector<std::string> out = five_man_searches();
    setenv("KASTELO_ENGINE", saved[0].c_str(), 1);
    setenv("KASTELO_RUNNER", saved[1].c_str(), 1);
    setenv("KASTELO_TAG_VARIANT", saved[2].c_str(), 1);
    return out;
}

TEST(TablebaseSession, DirectoryListAndFiveManProbesMatchTheReference) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    const std::vector<std::string> mine = five_man_searches();
    ASSERT_GE(mine.size(), 5u);
    EXPECT_EQ(mine.front(), "info string Found 39 WDL and 39 DTZ tablebase files. Largest 5-men.");
    EXPECT_EQ(mine.back(), "info string Found 35 WDL and 35 DTZ tablebase files. Largest 4-men.")
        << "the other separator is part of one directory name";
    const char* reference = std::getenv("KASTELO_REFERENCE_ENGINE");
    if (reference && *reference) {
        EXPECT_EQ(mine, five_man_searches_on_reference());
    }
}

}  // namespace
