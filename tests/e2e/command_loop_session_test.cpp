// A GUI that pushes: commands during searches, long lines, stray blanks and line ends, and the
// time and processor a search takes. Each case is a reproducer of a fault once found, with the
// answer it must get and the time it may take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "search/clock.h"
#include "tools/support/engine_process.h"

namespace {

constexpr int start_timeout_ms = 60000;  // wine and qemu start slowly

// Emulated (qemu, wine) and instrumented engines are several times slower.
int scaled(int ms) {
    const char* runner = std::getenv("KASTELO_RUNNER");
    if (runner && *runner) return 5 * ms;
    return std::getenv("KASTELO_SLOW_ENGINE") ? 3 * ms : ms;
}

const std::set<std::string> white_first_moves = {
    "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
    "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
// Black's answers to any first move that blocks none of them (e2e4, g1f3).
const std::set<std::string> black_first_moves = {
    "a7a6", "a7a5", "b7b6", "b7b5", "c7c6", "c7c5", "d7d6", "d7d5", "e7e6", "e7e5",
    "f7f6", "f7f5", "g7g6", "g7g5", "h7h6", "h7h5", "b8a6", "b8c6", "g8f6", "g8h6"};

// One expected line: the exact text, or with `moves` a "bestmove" line whose move is one of them.
struct Expected {
    std::string text;
    std::set<std::string> moves;
};

Expected line(const std::string& text) { return {text, {}}; }
Expected bestmove(const std::set<std::string>& moves) { return {"", moves}; }

std::vector<Expected> uci_reply_lines(const std::string& book_file) {
    std::vector<Expected> lines = {
        line("id name Kastelo 4.0 " + engine_build_tag()),
        line("id author Tynsel"),
        line("option name Hash type spin default 256 min 1 max 67108864"),
        line("option name Threads type spin default 1 min 1 max 2048"),
        line("option name Ponder type check default false"),
        line("option name OwnBook type check default false"),
        line("option name BookFile type string default " + book_file),
        line("option name BookRandom type check default false"),
        line("option name DrawScore type spin default 0 min -100 max 100"),
        line("option name MoveOverhead type spin default 100 min 0 max 5000"),
        line("option name Strength type spin default 100 min 1 max 100"),
        line("option name MultiPV type spin default 1 min 1 max 256"),
        line("option name LargePages type check default false"),
        line("option name UCI_Chess960 type check default false"),
        line("option name SyzygyPath type string default <empty>"),
        line("option name Syzygy50MoveRule type check default true"),
        line("option name SyzygyProbeLimit type spin default 7 min 0 max 7"),
        line("option name SyzygyProbeDepth type spin default 0 min 0 max 200"),
        line("uciok"),
    };
    return lines;
}

bool matches(const Expected& expected, const std::string& text) {
    if (expected.moves.empty()) return text == expected.text;
    return text.rfind("bestmove ", 0) == 0 && expected.moves.count(word_after(text, "bestmove")) == 1;
}

// The next line that is not a search's "info" line ("info string" lines count); false on time-out.
bool next_answer(EngineProcess& engine, std::string& text, int64_t deadline) {
    while (read_line(engine, text, int(std::max<int64_t>(deadline - now_ms(), 1))))
        if (text.rfind("info", 0) != 0 || text.rfind("info string", 0) == 0) return true;
    return false;
}

struct ReproducerCase {
    const char* name;
    std::string input;  // sent at once to an engine that is ready
    std::vector<Expected> expected;
    int bound_ms;                  // for all expected lines, native; scaled for slow engines
    int min_ms = 0;                // the last expected line must not come sooner
    bool input_ends_session = false;  // the input quits or is closed; the engine must exit
};

// Hash 16 keeps "ucinewgame" and the first "position" quick.
constexpr const char* setup = "setoption name Hash value 16\nposition startpos\n";

void run_case(const ReproducerCase& c) {
    SCOPED_TRACE(c.name);
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    send_text(engine, std::string(setup) + "isready\n");
    std::string text;
    ASSERT_TRUE(next_answer(engine, text, now_ms() + start_timeout_ms));
    ASSERT_EQ(text, "readyok");

    int64_t sent = now_ms();
    send_text(engine, c.input);
    if (c.input_ends_session) close_input(engine);
    int64_t deadline = sent + scaled(c.bound_ms);
    for (const Expected& expected : c.expected) {
        ASSERT_TRUE(next_answer(engine, text, deadline))
            << "no answer within " << scaled(c.bound_ms) << " ms; expected " << expected.text << " "
            << (expected.moves.empty() ? "" : "bestmove");
        EXPECT_TRUE(matches(expected, text)) << "got: " << text << "; expected: " << expected.text;
    }
    EXPECT_GE(now_ms() - sent, c.min_ms) << "answered too soon";

    if (!c.input_ends_session) {
        // Nothing else comes before the answer to a last "isready": no second "bestmove".
        send_text(engine, "isready\n");
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(2000)));
        EXPECT_EQ(text, "readyok") << "an extra line";
    }
    std::string rest;
    close_input(engine);
    read_all(engine, rest, scaled(5000));
    EXPECT_EQ(rest.find("bestmove"), std::string::npos) << rest;
    EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);
}

std::string knight_shuffle(int moves) {
    static const char* const cycle[] = {" g1f3", " g8f6", " f3g1", " f6g8"};
    std::string text = "position startpos moves";
    for (int i = 0; i < moves; i++) text += cycle[i % 4];
    return text + "\n";
}

TEST(CommandLoop, ReproducersGetTheirSoundAnswerInTime) {
    const std::string over_limit(size_t(1) << 20, 'a');
    const ReproducerCase cases[] = {
        // A command that needs the engine idle stops the search first; nothing hangs...
        {"ucinewgame during go infinite", "go infinite\nucinewgame\nisready\n",
         {bestmove(white_first_moves), line("readyok")}, 2000},
        // ... but a "setoption" waits for the search's end, and "stop" ends it.
        {"setoption during go infinite", "go infinite\nsetoption name Hash value 8\nisready\nstop\n",
         {line("readyok"), bestmove(white_first_moves)}, 2000},
        {"position during go infinite", "go infinite\nposition startpos moves e2e4\ngo depth 1\n",
         {bestmove(white_first_moves), bestmove(black_first_moves)}, 2000},
        {"go during go infinite", "go infinite\ngo depth 3\n",
         {bestmove(white_first_moves), bestmove(white_first_moves)}, 2000},
        {"position during go ponder", "go ponder\nposition startpos moves g1f3\ngo depth 1\n",
         {bestmove(white_first_moves), bestmove(black_first_moves)}, 2000},
        {"a long timed search does not delay what follows", "go wtime 600000 btime 600000\nucinewgame\nisready\n",
         {bestmove(white_first_moves), line("readyok")}, 2000},
        {"quit behind a blocked command", "go infinite\nucinewgame\nquit\n", {bestmove(white_first_moves)}, 2000, 0, true},
        {"end of input behind a blocked command", "go infinite\nposition startpos\n", {bestmove(white_first_moves)}, 2000,
         0, true},

        // Lines are read whole.
        {"5,001 moves in one line", knight_shuffle(5001) + "go depth 1\n", {bestmove(black_first_moves)}, 5000},
        {"the tail of a long option line is no command",
         "setoption name BookFile value " + std::string(16353, 'a') + "quit\nisready\n", {line("readyok")}, 2000},
        {"a line beyond the limit is dropped whole",
         "position startpos moves e2e4 " + over_limit + "\ngo depth 1 searchmoves d2d4 e2e4\n",
         {line("info string Ignored a line longer than 1048576 bytes"), bestmove({"d2d4", "e2e4"})}, 5000},

        // Blanks, tabs and carriage returns.
        {"uci with a carriage return", "uci\r\n", uci_reply_lines("book.bin"), 2000},
        {"a check value with a carriage return",
         "setoption name UCI_Chess960 value true\r\nposition fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\r\n"
         "go depth 2 searchmoves e1g1 e1h1\r\n",
         {bestmove({"e1h1"})}, 2000},
        {"a string value loses only the carriage return", "setoption name BookFile value my  book.bin\r\nuci\n",
         uci_reply_lines("my  book.bin"), 2000},
        {"the last move before a carriage return", "go depth 2 searchmoves a2a3\r\n", {bestmove({"a2a3"})}, 2000},
        {"two blanks between moves", "position startpos moves e2e4  e7e5\ngo depth 1 searchmoves g1f3\n",
         {bestmove({"g1f3"})}, 2000},
        {"tabs between words", "position\tstartpos\tmoves\te2e4\ngo\tdepth\t2\tsearchmoves\te7e5\n",
         {bestmove({"e7e5"})}, 2000},
        {"tabs in go: the depth limit holds", "go\tdepth\t2\n", {bestmove(white_first_moves)}, 2000},
        {"leading blanks", "  \tisready\n \tsetoption\tname UCI_Chess960  value\ttrue \n"
         "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\ngo depth 2 searchmoves e1g1 e1h1\n",
         {line("readyok"), bestmove({"e1h1"})}, 2000},

        // "movetime" is the time to search, less MoveOverhead; depth, nodes and stop end it sooner.
        {"movetime 1000", "go movetime 1000\n", {bestmove(white_first_moves)}, 1000 + 300, 900 - 20},
        {"movetime with a depth limit", "go movetime 60000 depth 2\n", {bestmove(white_first_moves)}, 2000},
        {"movetime with a node limit", "go movetime 60000 nodes 2000\n", {bestmove(white_first_moves)}, 2000},
        {"movetime and stop", "go movetime 60000\nstop\n", {bestmove(white_first_moves)}, 2000},
        {"movetime and overhead", "setoption name MoveOverhead value 400\ngo movetime 1000\n",
         {bestmove(white_first_moves)}, 600 + 300, 600 - 20},

        // Chess960 castling that would lift the rook's shield from its king along the first rank.
        {"castling that uncovers the king ends the move list",
         "setoption name UCI_Chess960 value true\nposition fen Rrk5/8/8/8/8/8/8/4K3 b b - 0 1 moves c8b8\n"
         "go depth 3\n",
         {line("info string Stopped the moves at c8b8: not a legal move"),
          bestmove({"c8d8", "c8d7", "c8c7", "c8b7", "b8a8"})},
         2000},
        {"castling that uncovers the king is never searched",
         "setoption name UCI_Chess960 value true\nsetoption name MultiPV value 2\n"
         "position fen 4k3/8/8/8/8/8/8/rRK5 w B - 0 1\ngo depth 1\n",
         {bestmove({"b1a1", "c1b2", "c1c2", "c1d2", "c1d1"})}, 2000},

        // "moves" is a keyword only as a whole word.
        {"moves inside a word", "position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1 c0 \"removes\";\ngo depth 1\n",
         {bestmove({"e1d1", "e1d2", "e1e2", "e1f2", "e1f1"})}, 2000},

        // Option names, the words of "setoption" and check values in any case, as GUIs write them.
        {"a check value and its option's name in capitals",
         "setoption name UCI_CHESS960 value TRUE\nposition fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\n"
         "go depth 2 searchmoves e1g1 e1h1\n",
         {bestmove({"e1h1"})}, 2000},
        {"setoption in capitals", "SETOPTION NAME UCI_Chess960 VALUE true\n"
         "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\ngo depth 2 searchmoves e1g1 e1h1\n",
         {bestmove({"e1h1"})}, 2000},

        // "searchmoves" that names no legal move restricts nothing.
        {"searchmoves alone", "go depth 3 searchmoves\n", {bestmove(white_first_moves)}, 2000},
        {"searchmoves with an illegal move", "go depth 3 searchmoves e2e5\n", {bestmove(white_first_moves)}, 2000},
    };
    for (const ReproducerCase& c : cases) run_case(c);
}

// "uci" while a multi-threaded MultiPV search prints its first depths: every line goes out whole.
TEST(CommandLoop, UciDuringASearchNeverInterleaves) {
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    send_text(engine, std::string(setup) + "setoption name Threads value 4\nsetoption name MultiPV value 24\n"
                                           "ucinewgame\nposition startpos\nisready\n");
    std::string text;
    ASSERT_TRUE(next_answer(engine, text, now_ms() + start_timeout_ms));
    constexpr int replies = 100;
    std::string input;
    for (int i = 0; i < replies; i++) input += "go depth 4\nuci\n";
    send_text(engine, input + "quit\n");
    std::string output;
    read_all(engine, output, scaled(60000));
    EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);

    std::set<std::string> reply;
    for (const Expected& expected : uci_reply_lines("book.bin")) reply.insert(expected.text);
    int uciok = 0, bestmoves = 0;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("info multipv ", 0) == 0 || l.rfind("info currmove ", 0) == 0) {
            EXPECT_EQ(l.find("option"), std::string::npos) << l;
            EXPECT_EQ(l.find("uciok"), std::string::npos) << l;
            EXPECT_EQ(l.find("id "), std::string::npos) << l;
        } else if (l.rfind("bestmove ", 0) == 0) {
            bestmoves++;
        } else {
            EXPECT_EQ(reply.count(l), 1u) << "not a line of the uci reply: " << l;
            if (l == "uciok") uciok++;
        }
    }
    EXPECT_EQ(uciok, replies);
    EXPECT_EQ(bestmoves, replies);
}

// One analysis in a GUI and what its user sees of it: the lines of each depth, the threads that
// search, the table's size (through hashfull) and the side the lines are for.
struct Analysis {
    std::string before;  // sent before "go infinite"
    std::string end;     // sent once the search is under way; the "bestmove" it brings ends the analysis
    int multipv;
    int threads;
    int hash_mb;  // 1 or 256
    const std::set<std::string>* first_moves;  // every line starts with one of these
};

struct GuiCase {
    const char* name;
    std::string opening;  // sent after "uci"
    std::vector<Analysis> analyses;
};

// Past this many nodes a 1 MB table (65,536 slots) shows itself full and a 256 MB one shows
// under a tenth full until 1.6 million nodes; a depth's lines come far more often than tenfold.
constexpr int64_t table_probe_nodes = 100000;
constexpr int small_table_hashfull = 900;
constexpr int large_table_hashfull = 100;

int64_t number_after(const std::string& text, const std::string& name) {
    return std::atoll(word_after(text, name).c_str());
}

// The threads are counted from /proc on native Linux builds: under qemu or wine the process
// holds the runner's threads too.
bool counts_engine_threads() {
    const char* runner = std::getenv("KASTELO_RUNNER");
    return !(runner && *runner);
}

void run_analysis(EngineProcess& engine, const Analysis& a, int idle_threads) {
    send_text(engine, a.before + "go infinite\n");
    std::vector<std::string> infos;
    std::string text, probe;
    int searching_threads = -1;
    const int64_t deadline = now_ms() + scaled(30000);
    while (read_line(engine, text, int(std::max<int64_t>(deadline - now_ms(), 1)))) {
        if (text.rfind("bestmove ", 0) == 0) break;
        if (text.rfind("info multipv ", 0) != 0) continue;
        infos.push_back(text);
        if (probe.empty() && number_after(text, "nodes") >= table_probe_nodes) {
            probe = text;
            searching_threads = process_thread_count(engine);
            send_text(engine, a.end);
        }
    }
    ASSERT_EQ(text.rfind("bestmove ", 0), 0u) << "no bestmove; last line: " << text;
    ASSERT_FALSE(probe.empty()) << "the search ended before " << table_probe_nodes << " nodes";

    std::map<int64_t, std::set<int64_t>> lines_of_depth;
    std::vector<std::string> other_side;
    for (const std::string& info : infos) {
        lines_of_depth[number_after(info, "depth")].insert(number_after(info, "multipv"));
        if (a.first_moves->count(word_after(info, "pv")) == 0) other_side.push_back(info);
    }
    EXPECT_TRUE(other_side.empty()) << other_side.size() << " lines for another position, the first: "
                                    << other_side.front();
    std::set<int64_t> expected_lines;
    for (int k = 1; k <= a.multipv; k++) expected_lines.insert(k);
    std::string short_depths;
    for (const auto& [depth, lines] : lines_of_depth)
        if (lines != expected_lines) short_depths += " " + std::to_string(depth) + ":" + std::to_string(lines.size());
    EXPECT_EQ(short_depths, "") << "depths (and their lines) without multipv 1 to " << a.multipv;

    const int64_t hashfull = number_after(probe, "hashfull");
    if (a.hash_mb == 1) EXPECT_GE(hashfull, small_table_hashfull) << "Hash 1: " << probe;
    else EXPECT_LE(hashfull, large_table_hashfull) << "Hash " << a.hash_mb << ": " << probe;

    if (!counts_engine_threads()) {
        std::printf("  (threads not counted: the engine runs under %s)\n", std::getenv("KASTELO_RUNNER"));
    } else if (idle_threads < 0 || searching_threads < 0) {
        std::printf("  (threads not counted: no /proc/PID/task here)\n");
    } else {
        EXPECT_EQ(searching_threads - idle_threads, a.threads) << "threads searching beside the idle engine's";
    }
}

// A fresh engine past its "uci" reply, and its threads while idle.
bool start_past_uci(EngineProcess& engine, int* idle_threads) {
    if (!start_engine(engine, {})) return false;
    send_text(engine, "uci\n");
    std::string text;
    while (read_line(engine, text, start_timeout_ms) && text != "uciok") {
    }
    *idle_threads = process_thread_count(engine);
    return text == "uciok";
}

// Sessions as GUIs send them: no "isready" or "ucinewgame" between analyses, options changed
// between analyses or during one, names in their own spelling. Each analysis must use the
// options as they stand when it starts, and search the position the GUI set last.
TEST(CommandLoop, GuiSessionsSearchWithTheOptionsTheySet) {
    const GuiCase cases[] = {
        {"scid: MultiPv, then Threads and Hash between analyses",
         "setoption name MultiPv value 3\n",
         {{"position startpos\n", "stop\n", 3, 1, 256, &white_first_moves},
          {"setoption name Threads value 4\nsetoption name Hash value 1\nposition startpos moves e2e4\n", "stop\n", 3,
           4, 1, &black_first_moves},
          {"setoption name multipv value 1\nsetoption name threads value 2\nsetoption name HASH value 256\n"
           "position startpos moves e2e4 e7e5\n",
           "stop\n", 1, 2, 256, &white_first_moves}}},
        {"pychess: setoption during analysis, then stop and go on the same position",
         "setoption name Hash value 1\n",
         {{"position startpos moves e2e4\n",
           "setoption name Threads value 4\nsetoption name MultiPV value 2\nsetoption name Hash value 256\nstop\n", 1,
           1, 1, &black_first_moves},
          {"", "stop\n", 2, 4, 256, &black_first_moves}}},
        {"options and isready between analyses: the position survives the new block",
         "",
         {{"position startpos moves e2e4\n", "stop\n", 1, 1, 256, &black_first_moves},
          {"setoption name Threads value 3\nsetoption name Hash value 1\nisready\n", "stop\n", 1, 3, 1,
           &black_first_moves}}},
    };
    for (const GuiCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine;
        int idle_threads;
        ASSERT_TRUE(start_past_uci(engine, &idle_threads));
        send_text(engine, c.opening);
        for (size_t i = 0; i < c.analyses.size(); i++) {
            SCOPED_TRACE("analysis " + std::to_string(i + 1));
            run_analysis(engine, c.analyses[i], idle_threads);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);
    }
}

// "stop", or a "ponderhit" on which the search ends at once, is answered before the line after
// it: a GUI that sends "stop" and "isready" together, then a new "go", must never take the
// stopped search's "bestmove" for the new one's. A search that goes on answers "isready" first.
struct HandOverCase {
    const char* name;
    std::string go;
    std::string release;  // sent together with "isready"
    bool ends;            // the search ends on the release
};

TEST(HandOver, StopAndPonderhitAreAnsweredBeforeTheNextLine) {
    const HandOverCase cases[] = {
        {"stop during go infinite", "go infinite", "stop", true},
        {"stop during go ponder", "go ponder wtime 60000 btime 60000", "stop", true},
        {"ponderhit after the ponder search's last depth", "go ponder depth 2", "ponderhit", true},
        {"ponderhit past the deadline", "go ponder wtime 1 btime 1", "ponderhit", true},
        {"ponderhit with time left", "go ponder wtime 600000 btime 600000", "ponderhit", false},
    };
    constexpr int rounds = 10;
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    send_text(engine, std::string(setup) + "isready\n");
    std::string text;
    ASSERT_TRUE(next_answer(engine, text, now_ms() + start_timeout_ms));
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < rounds; round++) {
            send_text(engine, "position startpos\n" + c.go + "\n");
            // Under way: a depth is out; the search at its last depth has time to fall asleep.
            ASSERT_TRUE(read_line(engine, text, scaled(5000))) << "no info line";
            ASSERT_EQ(text.rfind("info multipv ", 0), 0u) << text;
            std::this_thread::sleep_for(std::chrono::milliseconds(scaled(20)));
            send_text(engine, c.release + "\nisready\n");
            const int64_t deadline = now_ms() + scaled(5000);
            ASSERT_TRUE(next_answer(engine, text, deadline));
            if (c.ends) {
                ASSERT_TRUE(matches(bestmove(white_first_moves), text)) << "round " << round << ": " << text;
                ASSERT_TRUE(next_answer(engine, text, deadline));
                ASSERT_EQ(text, "readyok") << "round " << round;
            } else {
                ASSERT_EQ(text, "readyok") << "round " << round << ": the search goes on";
                send_text(engine, "stop\n");
                ASSERT_TRUE(next_answer(engine, text, deadline));
                ASSERT_TRUE(matches(bestmove(white_first_moves), text)) << "round " << round << ": " << text;
            }
        }
    }
    send_text(engine, "isready\n");
    ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(2000)));
    EXPECT_EQ(text, "readyok") << "an extra line";
    close_input(engine);
    EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);
}

// A GUI answers a "bestmove" at once, maybe before the search has released the engine: an
// option it sets then is no option set during a search, and is in force for the next line.
TEST(HandOver, OptionSetRightAfterABestmoveHoldsForTheNextLine) {
    constexpr int rounds = 20;
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    send_text(engine, std::string(setup) + "isready\n");
    std::string text;
    ASSERT_TRUE(next_answer(engine, text, now_ms() + start_timeout_ms));
    for (int round = 0; round < rounds; round++) {
        send_text(engine, "go depth 1\n");
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(5000)));
        ASSERT_TRUE(matches(bestmove(white_first_moves), text)) << text;
        const std::string book = "round" + std::to_string(round) + ".bin";
        send_text(engine, "setoption name BookFile value " + book + "\nuci\n");
        const int64_t deadline = now_ms() + scaled(5000);
        while (next_answer(engine, text, deadline) && text.rfind("option name BookFile ", 0) != 0) {
        }
        ASSERT_EQ(text, "option name BookFile type string default " + book) << "round " << round;
        while (next_answer(engine, text, deadline) && text != "uciok") {
        }
    }
    close_input(engine);
    EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);
}

struct SetoptionCase {
    const char* name;
    std::string go;
    std::string release;
};

// Options set while a search runs leave it running: no "bestmove" comes before "ponderhit" or
// "stop", exactly one after, and the next search runs with the new MultiPV, Threads and Hash.
TEST(CommandLoop, SetoptionDuringASearchTakesEffectAfterIt) {
    const SetoptionCase cases[] = {
        {"go ponder, then ponderhit past the deadline", "go ponder wtime 1000 btime 1000", "ponderhit"},
        {"go ponder, then stop", "go ponder", "stop"},
        {"go infinite, then stop", "go infinite", "stop"},
    };
    for (const SetoptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine;
        int idle_threads;
        ASSERT_TRUE(start_past_uci(engine, &idle_threads));
        std::string text;
        send_text(engine, "setoption name Ponder value true\nposition startpos moves e2e4\n" + c.go + "\n");
        ASSERT_TRUE(read_line(engine, text, scaled(5000)));
        send_text(engine, "setoption name MultiPV value 2\nsetoption name Threads value 3\n"
                          "setoption name Hash value 1\nisready\n");
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(2000)));
        ASSERT_EQ(text, "readyok") << "no answer may come before " << c.release;
        // Still searching a while later.
        const int64_t quiet_until = now_ms() + scaled(300);
        EXPECT_FALSE(next_answer(engine, text, quiet_until)) << text;
        send_text(engine, c.release + "\nisready\n");
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(2000)));
        EXPECT_TRUE(matches(bestmove(black_first_moves), text)) << text;
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(2000)));
        EXPECT_EQ(text, "readyok") << "exactly one bestmove";
        run_analysis(engine, {"", "stop\n", 2, 3, 1, &black_first_moves}, idle_threads);
        if (HasFatalFailure()) return;
        close_input(engine);
        EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);
    }
}

struct WaitCase {
    const char* name;
    std::string options;
    std::string go;
    std::string release;
};

// A search that has reached its depth waits for "stop" or "ponderhit" asleep.
TEST(CommandLoop, WaitingForStopOrPonderhitUsesNoProcessor) {
    const WaitCase cases[] = {
        {"infinite at its depth", "", "go infinite depth 1", "stop"},
        {"ponder at its depth", "", "go ponder depth 1", "ponderhit"},
        {"four threads, infinite at its depth", "setoption name Threads value 4\nucinewgame\nposition startpos\n",
         "go infinite depth 2", "stop"},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine;
        ASSERT_TRUE(start_engine(engine, {}));
        send_text(engine, std::string(setup) + c.options + "isready\n");
        std::string text;
        ASSERT_TRUE(next_answer(engine, text, now_ms() + start_timeout_ms));
        send_text(engine, c.go + "\nisready\n");
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(5000)));
        ASSERT_EQ(text, "readyok");
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled(500)));  // the depth is done
        int64_t cpu_before = process_cpu_ms(engine);
        if (cpu_before < 0) GTEST_SKIP() << "no processor times from this system";
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        int64_t used = process_cpu_ms(engine) - cpu_before;
        // A spinning thread gets hundreds of ms even on a machine four times overloaded.
        EXPECT_LT(used, 100) << "ms of processor time in two seconds of waiting";
        send_text(engine, c.release + "\n");
        ASSERT_TRUE(next_answer(engine, text, now_ms() + scaled(2000)));
        EXPECT_EQ(text.rfind("bestmove ", 0), 0u) << text;
        EXPECT_EQ(wait_exit(engine, scaled(5000)), 0);
    }
}

}  // namespace
