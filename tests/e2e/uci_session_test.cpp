// Whole sessions through a pipe: what a GUI sends, what the engine must answer, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/support/engine_process.h"

namespace {

constexpr int session_timeout_ms = 120000;  // generous: wine and qemu start slowly

// Builds the whole answer to "uci", which the tests compare byte for byte, so an option added,
// moved or given another default in the engine must change here too. Only the build tag and the
// book name vary: the BookFile line shows the name set earlier in the session, while the other
// lines are fixed text.
std::string uci_reply(const std::string& book_file) {
    return "id name Kastelo 4.0 " + engine_build_tag() + "\nid author Tynsel\n"
           "option name Hash type spin default 256 min 1 max 67108864\n"
           "option name Threads type spin default 1 min 1 max 2048\n"
           "option name Ponder type check default false\n"
           "option name OwnBook type check default false\n"
           "option name BookFile type string default " + book_file + "\n"
           "option name BookRandom type check default false\n"
           "option name DrawScore type spin default 0 min -100 max 100\n"
           "option name MoveOverhead type spin default 100 min 0 max 5000\n"
           "option name Strength type spin default 100 min 1 max 100\n"
           "option name MultiPV type spin default 1 min 1 max 256\n"
           "option name LargePages type check default false\n"
           "option name UCI_Chess960 type check default false\n"
           "option name SyzygyPath type string default <empty>\n"
           "option name Syzygy50MoveRule type check default true\n"
           "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n"
           "option name SyzygyProbeDepth type spin default 0 min 0 max 200\n"
           "uciok\n";
}

struct SessionResult {
    std::string output;
    // The engine's exit status, or -2 from run_session when the engine did not start; without
    // that, a failed start would pass for a case that expects no output.
    int status;
};

// Runs one engine from start to exit with the input sent in one piece. The input has to be closed
// before the reading starts: the end of input is what ends a session that has no "quit", and
// without it read_all would wait on an engine that is itself waiting for commands.
SessionResult run_session(const std::vector<std::string>& args, const std::string& input) {
    EngineProcess engine;
    if (!start_engine(engine, args)) return {"", -2};
    send_text(engine, input);
    close_input(engine);
    SessionResult result;
    read_all(engine, result.output, session_timeout_ms);
    result.status = wait_exit(engine, session_timeout_ms);
    return result;
}

// One row is one session in a process of its own; the name only labels a failure.
struct SessionCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string expected;  // "@uci" stands for the default "uci" reply
};

std::string expand(const std::string& expected) {
    std::string text = expected;
    const std::string marker = "@uci";
    // The search starts again from the front after each replacement, so the loop ends only because
    // the reply does not contain the marker itself. Text without a marker, such as "readyok\n",
    // comes back unchanged.
    for (size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), uci_reply("book.bin"));
    return text;
}

TEST(UciSession, CommandsAnswerExactly) {
    // The rows pin down how command words are matched: "uci" may have blanks or a carriage return
    // around it but no further word, while "quitting" ends the session as "quit" would, leaving
    // the "uci" after it unanswered. A closing "isready" shows that the engine still listens after
    // a line it ignored.
    const SessionCase cases[] = {
        {"uci reply", {}, "uci\n", "@uci"},
        {"empty input", {}, "", ""},
        {"the last line without a line feed still counts", {}, "uci", "@uci"},
        {"uci with carriage return", {}, "uci\r\n", "@uci"},
        {"uci with blanks around it", {}, " \tuci \t\n", "@uci"},
        {"uci with more words is no uci", {}, "uci now\nisready\n", "readyok\n"},
        {"ucinewgame is not uci", {}, "ucinewgame\n", ""},
        {"isready", {}, "isready\n", "readyok\n"},
        {"prefix stop", {}, "stopper\nisready\n", "readyok\n"},
        {"prefix quit ends the loop", {}, "quitting\nuci\n", ""},
        {"unknown command ignored", {}, "hello\nUCI\nisready\n", "readyok\n"},
        {"pgo alone starts the command loop", {"pgo"}, "uci\n", "@uci"},
        {"pgo with a third argument starts the command loop", {"pgo", "1", "x"}, "uci\n", "@uci"},
        {"position and isready", {}, "position startpos moves e2e4 e7e5\nisready\n", "readyok\n"},
    };
    for (const SessionCase& c : cases) {
        SessionResult result = run_session(c.args, c.input);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.output, expand(c.expected)) << c.name;
    }
}

TEST(UciSession, BookFileIsShownButHashIsNot) {
    // Hash is set to 1024, yet the expected reply still gives 256 as its default; only the book
    // name follows the setting.
    SessionResult result = run_session(
        {}, "setoption name BookFile value openings.bin\nsetoption name Hash value 1024\nuci\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, uci_reply("openings.bin"));

    std::string long_name(600, 'b');
    result = run_session({}, "setoption name BookFile value " + long_name + "\nuci\n");
    // Of the 600 characters sent, the first 511 are kept and the other 89 dropped, without a
    // message.
    EXPECT_EQ(result.output, uci_reply(long_name.substr(0, 511)));
}

// Positions that cannot be searched are refused with one line saying why; a move list stops at
// the first move that is not legal, with one line naming it; other malformed fields are taken
// as far as they make sense, silently.
TEST(UciSession, MalformedPositionsNeverHurt) {
    const std::string board = "info string Refused the position: the board does not describe 64 squares\n";
    const std::string kings = "info string Refused the position: not exactly one king a side\n";
    const std::string pawn = "info string Refused the position: a pawn on the first or last rank\n";
    const std::string check = "info string Refused the position: the side not to move is in check\n";
    auto stopped = [](const std::string& move) {
        return "info string Stopped the moves at " + move + ": not a legal move\n";
    };
    const struct {
        // Sent with a line feed added, so a row that already ends in one also sends an empty line,
        // which must produce no output.
        std::string line;
        // What comes before the final "readyok"; empty when the position is taken silently, as
        // with castling rights but no rooks on the board.
        std::string reply;
    } cases[] = {
        {"position fen\n", board},
        {"position fen \n", board},
        {"position fen moves e2e4\n", board},
        {"position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n", board},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1\n", board},
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8/8 w KQkq - 0 1\n", board},
        {"position fen 8/8/8/8/8/8/8/8 w - - 0 1\n", kings},
        {"position fen kkkkkkkk/8/8/8/8/8/8/KKKKKKKK w - - 0 1\n", kings},
        {"position fen 4k3/8/8/8/8/8/8/4K2P w - - 0 1\n", pawn},
        {"position fen 4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1\n", check},
        {"position fen 4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1\n", ""},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1\n", ""},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - e3 0 1\n", ""},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - -5 1\n", ""},
        {"position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1\n", ""},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 1\n", ""},
        {"position startpos moves e2e5 e7e5\n", stopped("e2e5")},
        {"position startpos moves e2e4 e2e4 zz\n", stopped("e2e4")},
        {"position startpos moves e7e8q\n", stopped("e7e8q")},
        {"position startpos moves a1a1 h9h9 \xff\xfe\n", stopped("a1a1")},
        {"position startpos moves e2e4 \xff\xfe\n", stopped("??")},
        {"position startpos moves", ""},
        {"position\n", ""},
    };
    for (const auto& c : cases) {
        // The smallest table: "isready" makes the search memory.
        SessionResult result = run_session({}, "setoption name Hash value 1\n" + c.line + "\nisready\n");
        EXPECT_EQ(result.status, 0) << c.line;
        // The "readyok" after the reply proves that a refused position or a stopped move list
        // leaves the engine answering commands.
        EXPECT_EQ(result.output, c.reply + "readyok\n") << c.line;
    }
    // More moves than the position stack holds: knights shuffling back and forth.
    std::string shuffle = "position startpos moves";
    // Each round is four legal plies that put both knights back on their squares, so the next
    // round is legal again; 400 rounds make 1600 plies.
    for (int i = 0; i < 400; i++) shuffle += " g1f3 g8f6 f3g1 f6g8";
    SessionResult result = run_session({}, shuffle + "\nisready\n");
    EXPECT_EQ(result.status, 0);
    // No "Stopped the moves" line may appear, since no move in the list is illegal; the excess
    // length has to be handled silently.
    EXPECT_EQ(result.output, "readyok\n");
}

}  // namespace
