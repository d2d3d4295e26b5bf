// Castling texts through the pipe: a text is castling only toward the wing it names and only with
// that wing's right; otherwise the move list stops there and the engine answers for the position
// before it, never for the other wing's castling.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/support/engine_process.h"

namespace {

constexpr int session_timeout_ms = 120000;  // generous: wine and qemu start slowly

struct CastlingCase {
    const char* fen;
    const char* moves;
    const char* refused;  // the move the list stops at, "" when every move is played
    const char* movers;   // squares the answer may start from: the pieces of the side to move
    bool chess960_only = false;  // the king off e1: castling a standard game cannot hold
};

const CastlingCase cases[] = {
    // A wing without its right, by king takes rook and by the king's destination.
    {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1h1", "e1h1", "a1 e1 h1"},
    {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1g1", "e1g1", "a1 e1 h1"},
    {"4k3/8/8/8/8/8/8/R3K2R w K - 0 1", "e1a1", "e1a1", "a1 e1 h1"},
    {"4k3/8/8/8/8/8/8/R3K2R w K - 0 1", "e1c1", "e1c1", "a1 e1 h1"},
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "h1g1 e8e7 e1g1", "e1g1", "a1 e1 g1"},
    {"4k3/8/8/8/8/8/8/R3KR2 w Q - 0 1", "e1f1", "e1f1", "a1 e1 f1"},
    {"4k3/8/8/8/8/8/8/R3KN1R w Q - 0 1", "e1h1", "e1h1", "a1 e1 f1 h1"},
    {"4k3/8/8/8/8/8/8/R3K2R w A - 0 1", "e1h1", "e1h1", "a1 e1 h1"},
    {"7k/8/8/8/8/8/4R3/R3K3 w Q - 0 1", "e1e2", "e1e2", "a1 e1 e2"},
    {"rk5r/8/8/8/8/8/8/4K3 b a - 0 1", "b8h8", "b8h8", "a8 b8 h8"},
    {"r3k2r/8/8/8/8/8/8/4K3 b q - 0 1", "e8h8", "e8h8", "a8 e8 h8"},
    {"r3k2r/8/8/8/8/8/8/4K3 b k - 0 1", "e8a8", "e8a8", "a8 e8 h8"},
    // The castling a right allows is still played.
    {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1a1", "", "e8"},
    {"4k3/8/8/8/8/8/8/R3K2R w K - 0 1", "e1h1", "", "e8"},
    {"rk5r/8/8/8/8/8/8/4K3 b a - 0 1", "b8a8", "", "e1", true},
    {"r3k2r/8/8/8/8/8/8/4K3 b q - 0 1", "e8a8", "", "e1"},
};

std::string session_output(bool chess960, const CastlingCase& c) {
    EngineProcess engine;
    if (!start_engine(engine, {})) return "";
    send_text(engine, std::string("setoption name UCI_Chess960 value ") + (chess960 ? "true" : "false") +
                          "\nposition fen " + c.fen + " moves " + c.moves + "\ngo depth 1\n");
    close_input(engine);
    std::string output;
    read_all(engine, output, session_timeout_ms);
    wait_exit(engine, session_timeout_ms);
    return output;
}

std::string line_starting(const std::string& output, const std::string& start) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

// Both modes and both kinds of session: each case in its own process, then all of them in one
// process one after another, without "ucinewgame", as some GUIs play.
TEST(CastlingSession, OnlyTheWingItNamesWithItsRight) {
    for (bool chess960 : {false, true}) {
        for (const CastlingCase& c : cases) {
            if (c.chess960_only && !chess960) continue;
            SCOPED_TRACE(std::string(chess960 ? "Chess960 " : "standard ") + c.fen + " moves " + c.moves);
            const std::string output = session_output(chess960, c);
            const std::string stopped = line_starting(output, "info string Stopped the moves");
            if (*c.refused)
                EXPECT_EQ(stopped, std::string("info string Stopped the moves at ") + c.refused + ": not a legal move");
            else
                EXPECT_EQ(stopped, "");
            const std::string best = word_after(line_starting(output, "bestmove"), "bestmove");
            ASSERT_GE(best.size(), 4u) << output;
            EXPECT_NE(std::string(c.movers).find(best.substr(0, 2)), std::string::npos) << best;
        }
    }
}

TEST(CastlingSession, CasesInOneProcessWithoutNewGame) {
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    send_text(engine, "setoption name UCI_Chess960 value true\n");
    for (const CastlingCase& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " moves " + c.moves);
        send_text(engine, std::string("position fen ") + c.fen + " moves " + c.moves + "\ngo depth 1\n");
        std::string line, stopped, best;
        while (read_line(engine, line, session_timeout_ms)) {
            if (line.rfind("info string Stopped the moves", 0) == 0) stopped = line;
            if (line.rfind("bestmove", 0) == 0) {
                best = word_after(line, "bestmove");
                break;
            }
        }
        EXPECT_EQ(stopped.empty(), !*c.refused) << stopped;
        ASSERT_GE(best.size(), 4u);
        EXPECT_NE(std::string(c.movers).find(best.substr(0, 2)), std::string::npos) << best;
    }
    send_text(engine, "quit\n");
    close_input(engine);
    EXPECT_EQ(wait_exit(engine, session_timeout_ms), 0);
}

}  // namespace
