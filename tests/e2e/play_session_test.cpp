// Searches through the pipe: "go" with its limits, the "info" and "bestmove" lines, time
// control, pondering and infinite analysis, and the "pgo" benchmark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/support/engine_process.h"

namespace {

constexpr int start_timeout_ms = 60000;  // wine and qemu start slowly
constexpr int search_timeout_ms = 60000;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One engine process and every line it has written so far.
struct Session {
    EngineProcess engine;
    std::vector<std::string> lines;

    explicit Session(const std::vector<std::string>& args = {}) {
        EXPECT_TRUE(start_engine(engine, args));
    }
    // The engine with its address space limited to `address_limit` bytes.
    explicit Session(uint64_t address_limit) {
        EXPECT_TRUE(start_engine_with_address_limit(engine, address_limit));
    }

    void send(const std::string& text) { send_text(engine, text); }

    // Reads until a line starting with `prefix`; false when none comes within the time.
    bool read_until(const std::string& prefix, int timeout_ms, std::string* found = nullptr) {
        int64_t deadline = now_ms() + timeout_ms;
        std::string line;
        while (read_line(engine, line, int(std::max<int64_t>(deadline - now_ms(), 1)))) {
            lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) {
                if (found) *found = line;
                return true;
            }
        }
        return false;
    }

    // Sends "isready" and waits for the engine to be ready (start-up included).
    void ready() { send("isready\n"); ASSERT_TRUE(read_until("readyok", start_timeout_ms)); }

    // Lines since index `from` that start with `prefix`.
    std::vector<std::string> lines_with(const std::string& prefix, size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t i = from; i < lines.size(); i++)
            if (lines[i].rfind(prefix, 0) == 0) out.push_back(lines[i]);
        return out;
    }

    // Sets up, searches until "bestmove" and returns that search's "info multipv" lines and
    // its "bestmove" line ("" when none came).
    struct Search {
        std::vector<std::string> infos;
        std::string bestmove;
    };
    Search search(const std::string& setup, const std::string& go) {
        send(setup);
        ready();
        size_t from = lines.size();
        Search result;
        send(go + "\n");
        read_until("bestmove", search_timeout_ms, &result.bestmove);
        result.infos = lines_with("info multipv", from);
        return result;
    }

    int quit() {
        send("quit\n");
        std::string rest;
        read_all(engine, rest, search_timeout_ms);
        std::istringstream in(rest);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return wait_exit(engine, search_timeout_ms);
    }
};

std::string first_pv_move(const std::string& line) { return word_after(line, "pv"); }

std::string best_move(const std::string& bestmove_line) { return word_after(bestmove_line, "bestmove"); }

// Runs one search to its end and returns its lines without timing.
std::vector<std::string> search_lines(const std::string& setup, const std::string& go) {
    Session s;
    Session::Search found = s.search(setup, go);
    EXPECT_FALSE(found.bestmove.empty()) << go;
    EXPECT_EQ(s.quit(), 0);
    std::vector<std::string> out;
    for (const std::string& line : found.infos) out.push_back(without_timing(line));
    out.push_back(without_timing(found.bestmove));
    return out;
}

// The host's own build, which every other deliverable must match line for line.
std::string reference_engine() {
    const char* path = std::getenv("KASTELO_REFERENCE_ENGINE");
    return path ? path : "";
}

// Runs `run` against the reference engine (no runner) instead of the deliverable under test.
template <typename Run>
auto on_reference(Run run) {
    std::string engine = std::getenv("KASTELO_ENGINE"), runner = std::getenv("KASTELO_RUNNER") ? std::getenv("KASTELO_RUNNER") : "";
    std::string variant = std::getenv("KASTELO_TAG_VARIANT") ? std::getenv("KASTELO_TAG_VARIANT") : "";
    setenv("KASTELO_ENGINE", reference_engine().c_str(), 1);
    setenv("KASTELO_RUNNER", "", 1);
    setenv("KASTELO_TAG_VARIANT", "reference", 1);
    auto result = run();
    setenv("KASTELO_ENGINE", engine.c_str(), 1);
    setenv("KASTELO_RUNNER", runner.c_str(), 1);
    setenv("KASTELO_TAG_VARIANT", variant.c_str(), 1);
    return result;
}

struct FixedDepthCase {
    const char* name;
    std::string setup;
    std::string go;
};

TEST(Play, FixedDepthSearchIsTheSameOnEveryRunAndBuild) {
    const FixedDepthCase cases[] = {
        {"start position", "position startpos\n", "go depth 7"},
        {"black to move after castling", "position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4 moves e1g1\n",
         "go depth 6"},
        {"three lines", "setoption name MultiPV value 3\nposition startpos moves d2d4\n", "go depth 5"},
        {"pawn endgame", "position fen 8/8/4k3/8/2P5/4K3/8/8 w - - 0 1\n", "go depth 12"},
    };
    for (const FixedDepthCase& c : cases) {
        std::vector<std::string> first = search_lines(c.setup, c.go);
        ASSERT_FALSE(first.empty()) << c.name;
        EXPECT_EQ(first, search_lines(c.setup, c.go)) << c.name;
        if (!reference_engine().empty()) {
            EXPECT_EQ(first, on_reference([&] { return search_lines(c.setup, c.go); })) << c.name;
        }
    }
}

// Output of "pgo DEPTH" (with some input that it must not read) and its exit status.
struct BenchmarkRun {
    std::vector<std::string> lines;
    int status;
};

// The benchmark allocates and clears the default 256 MB table for each of its ten positions: on a
// machine busy with other tests that alone can take a minute.
constexpr int benchmark_timeout_ms = 240000;

BenchmarkRun run_benchmark(const std::string& word, const std::string& depth) {
    EngineProcess engine;
    EXPECT_TRUE(start_engine(engine, {word, depth}));
    send_text(engine, "uci\n");
    close_input(engine);
    std::string output;
    read_all(engine, output, benchmark_timeout_ms);
    BenchmarkRun run{{}, wait_exit(engine, benchmark_timeout_ms)};
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) run.lines.push_back(without_timing(line));
    return run;
}

TEST(Play, BenchmarkTotalIsTheSumOfItsSearchesOnEveryBuild) {
    BenchmarkRun run = run_benchmark("pgo", "3");
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    int64_t sum = 0, searches = 0;
    std::string last_info;
    for (const std::string& line : run.lines) {
        EXPECT_EQ(line.find("uciok"), std::string::npos) << "the benchmark reads no input";
        if (line.rfind("info", 0) == 0) last_info = line;
        if (line.rfind("bestmove", 0) == 0) {
            sum += std::atoll(word_after(last_info, "nodes").c_str());
            searches++;
        }
    }
    EXPECT_EQ(searches, 10);
    EXPECT_EQ(run.lines.back(), "Total nodes searched: " + std::to_string(sum) + " ");
    if (!reference_engine().empty()) {
        EXPECT_EQ(run.lines, on_reference([] { return run_benchmark("pgo", "3"); }).lines);
    }
}

// Reading the command line does not depend on the level: only the host's build runs this.
TEST(Play, BenchmarkWordCountsByItsFirstThreeLetters) {
    BenchmarkRun run = run_benchmark("pgo", "3");
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines, run_benchmark("pgox", "3").lines) << "the same again; only the first three letters count";
}

// Extra time allowed where the engine runs emulated (qemu, wine) or instrumented, so that
// its nodes, and so the gaps between its clock checks, are far slower; natively only the
// scheduling delay of a machine busy with other tests.
int slack_ms() {
    const char* runner = std::getenv("KASTELO_RUNNER");
    bool slow = (runner && *runner) || std::getenv("KASTELO_SLOW_ENGINE");
    return slow ? 500 : 150;
}

// Sends `go`, returns the milliseconds until "bestmove" (or -1 when none came in time).
int64_t time_to_bestmove(Session& s, const std::string& go, int timeout_ms, std::string* line = nullptr) {
    int64_t sent = now_ms();
    s.send(go + "\n");
    if (!s.read_until("bestmove", timeout_ms, line)) return -1;
    return now_ms() - sent;
}

// "isready" makes the search memory when there is none, so the first timed move does not pay
// for it, whichever way the GUI gets there.
TEST(Play, MovetimeAnswersWithinItsBudget) {
    const struct {
        const char* before_ready;
        const char* after_ready;
    } setups[] = {
        {"position startpos moves e2e4\n", ""},
        {"uci\n", "position startpos\n"},
        {"uci\nucinewgame\n", "position startpos\n"},
    };
    for (const auto& setup : setups) {
        Session s;
        s.send(setup.before_ready);
        s.ready();
        s.send(setup.after_ready);
        int64_t elapsed = time_to_bestmove(s, "go movetime 1000", search_timeout_ms);
        EXPECT_GE(elapsed, 900 - 20) << setup.before_ready << "the search uses its time less MoveOverhead";
        EXPECT_LE(elapsed, 1000 + slack_ms()) << setup.before_ready << setup.after_ready;
        EXPECT_EQ(s.quit(), 0);
    }
}

// A FEN whose minor fields are repaired is searched exactly like its sound form, never as the
// position before it; a refused one leaves no position to answer for until the next is set.
TEST(Play, RefusedOrRepairedPositionsAreNeverAnsweredForAnother) {
    const struct {
        const char* repaired;
        const char* sound;
    } pairs[] = {
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - bm e5",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "rnbqkbn1/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQq - 0 1"},
        {"4k3/8/8/8/8/8/3PP3/4K3 w - - 99999 1", "4k3/8/8/8/8/8/3PP3/4K3 w - - 9999 1"},
    };
    for (const auto& pair : pairs) {
        std::vector<std::string> repaired =
            search_lines(std::string("position startpos moves d2d4\nposition fen ") + pair.repaired + "\n", "go depth 4");
        std::vector<std::string> sound = search_lines(std::string("position fen ") + pair.sound + "\n", "go depth 4");
        EXPECT_EQ(repaired, sound) << pair.repaired;
    }

    Session s;
    s.send("position startpos moves d2d4\nposition fen 4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1\n");
    s.ready();
    std::string line;
    EXPECT_GE(time_to_bestmove(s, "go depth 20", search_timeout_ms, &line), 0);
    EXPECT_EQ(line, "bestmove 0000");
    EXPECT_EQ(s.lines_with("info string Refused the position: the side not to move is in check").size(), 1u);
    EXPECT_TRUE(s.lines_with("info depth").empty());
    for (const char* restore : {"position startpos moves d2d4\n", "ucinewgame\n"}) {
        s.send("position fen 8/8/8/8/8/8/8/8 w - - 0 1\n");
        s.send(restore);
        s.ready();
        EXPECT_GE(time_to_bestmove(s, "go depth 2", search_timeout_ms, &line), 0);
        EXPECT_NE(line, "bestmove 0000") << restore;
    }
    EXPECT_EQ(s.quit(), 0);
}

TEST(Play, MovestogoThatWouldDivideByNothingStillAnswers) {
    Session s;
    s.send("position startpos\n");
    s.ready();
    // Beyond 32 bits a movestogo is held at the largest, not cut: 2^32 + 1 would plan like 1 and
    // spend 40 s here.
    for (const char* go : {"go wtime 1000 btime 1000 movestogo -9", "go wtime 1000 btime 1000 movestogo -100",
                           "go wtime 100000 btime 100000 movestogo 4294967297"}) {
        int64_t elapsed = time_to_bestmove(s, go, search_timeout_ms);
        EXPECT_GE(elapsed, 0) << go;
        EXPECT_LE(elapsed, 1000 + slack_ms()) << go;
    }
    EXPECT_EQ(s.quit(), 0);
}

TEST(Play, ClockOfTheSideToMoveIsUsed) {
    Session s;
    s.send("position startpos moves e2e4\n");  // black to move
    s.ready();
    int64_t elapsed = time_to_bestmove(s, "go wtime 100000 btime 300", search_timeout_ms);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, 1000) << "black has 300 ms";
    s.send("go wtime 300 btime 100000 winc 5000 binc 0\n");
    EXPECT_FALSE(s.read_until("bestmove", 1000)) << "black has 100 s";
    s.send("stop\n");
    EXPECT_TRUE(s.read_until("bestmove", 2000));
    EXPECT_EQ(s.quit(), 0);
}

TEST(Play, SingleLegalMoveAnswersFast) {
    Session s;
    // White is in check from the rook on a1 and has exactly one legal move, Kf2.
    s.send("position fen 7k/8/8/8/8/8/6PP/r5K1 w - - 0 1\n");
    s.ready();
    std::string line;
    int64_t elapsed = time_to_bestmove(s, "go wtime 100000 btime 100000", search_timeout_ms, &line);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, 1000) << "a twentieth of the usual budget";
    EXPECT_EQ(best_move(line), "g1f2");
    EXPECT_EQ(s.quit(), 0);
}

struct WaitCase {
    const char* name;
    std::string go;
    std::string release;  // the command that lets "bestmove" out
};

TEST(Play, PonderAndInfiniteWaitForTheirRelease) {
    const WaitCase cases[] = {
        {"infinite, stop", "go infinite", "stop"},
        {"ponder, ponderhit after the budget", "go ponder wtime 1000 btime 1000", "ponderhit"},
        {"ponder at its depth limit, stop", "go ponder depth 1", "stop"},
        {"ponder, ponderhit after the depth limit", "go ponder depth 2", "ponderhit"},
        {"prefix gox starts a search", "gox infinite", "stop"},
        {"a value keyword at the end of the line", "go movetime", "stop"},
        {"the largest clock does not overflow the budget",
         "go wtime 9223372036854775807 btime 9223372036854775807 winc 9223372036854775807 binc 9223372036854775807",
         "stop"},
    };
    for (const WaitCase& c : cases) {
        Session s;
        s.send("position startpos moves g1f3\n");
        s.ready();
        s.send(c.go + "\n");
        EXPECT_FALSE(s.read_until("bestmove", 1000)) << c.name;
        s.send("isready\n");
        EXPECT_TRUE(s.read_until("readyok", 1000)) << c.name << ": isready answers during the search";
        int64_t sent = now_ms();
        s.send(c.release + "\n");
        EXPECT_TRUE(s.read_until("bestmove", 2000)) << c.name;
        EXPECT_LE(now_ms() - sent, 2000) << c.name;
        EXPECT_EQ(s.quit(), 0) << c.name;
    }
}

TEST(Play, QuitDuringInfiniteSearchPrintsBestmoveAndExits) {
    Session s;
    s.send("position startpos\n");
    s.ready();
    s.send("go infinite\n");
    EXPECT_FALSE(s.read_until("bestmove", 300));
    EXPECT_EQ(s.quit(), 0);
    EXPECT_EQ(s.lines_with("bestmove").size(), 1u);
}

const std::set<std::string> white_first_moves = {
    "a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
    "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

struct RootListCase {
    const char* name;
    std::string setup;
    std::string go;
    std::set<std::string> allowed;  // bestmove must be one of these ("0000" for none)
};

TEST(Play, SearchmovesAndPositionsWithoutMoves) {
    const RootListCase cases[] = {
        {"two moves", "position startpos\n", "go depth 4 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}},
        {"moves before the keyword count", "position startpos\n", "go b1c3 depth 3 searchmoves", {"b1c3"}},
        {"no move named restricts nothing", "position startpos\n", "go depth 3 searchmoves", white_first_moves},
        {"only an illegal move named restricts nothing", "position startpos\n", "go depth 3 searchmoves e7e5",
         white_first_moves},
        {"queen promotion by its letter", "position fen 8/4P1k1/8/8/8/8/8/K7 w - - 0 1\n", "go depth 3 searchmoves e7e8q", {"e7e8q"}},
        {"promotion without letter names no move", "position fen 8/4P1k1/8/8/8/8/8/K7 w - - 0 1\n",
         "go depth 3 searchmoves e7e8", {"e7e8q", "e7e8r", "e7e8b", "e7e8n", "a1a2", "a1b1", "a1b2"}},
        {"standard castling", "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\n", "go depth 2 searchmoves e1g1 e1h1", {"e1g1"}},
        {"Chess960 castling", "setoption name UCI_Chess960 value true\nposition fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\n",
         "go depth 2 searchmoves e1g1 e1h1", {"e1h1"}},
        {"go without a position searches the start position", "", "go depth 3 searchmoves e2e4", {"e2e4"}},
        {"go after ucinewgame searches the start position", "position startpos moves e2e4 e7e5\nucinewgame\n",
         "go depth 3 searchmoves e2e4", {"e2e4"}},
        {"checkmate", "position startpos moves f2f3 e7e5 g2g4 d8h4\n", "go depth 3", {"0000"}},
        {"stalemate", "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\n", "go depth 3", {"0000"}},
    };
    for (const RootListCase& c : cases) {
        Session s;
        Session::Search found = s.search(c.setup, c.go);
        const std::string& line = found.bestmove;
        EXPECT_EQ(c.allowed.count(best_move(line)), 1u) << c.name << ": " << line;
        for (const std::string& info : found.infos)
            EXPECT_EQ(c.allowed.count(first_pv_move(info)), 1u) << c.name << ": " << info;
        if (best_move(line) == "0000") {
            EXPECT_EQ(line, "bestmove 0000") << c.name;
        }
        s.ready();  // ready for the next command
        EXPECT_EQ(s.quit(), 0) << c.name;
    }
}

TEST(Play, MultiPvLinesComeWorstFirstForEachDepth) {
    Session s;
    Session::Search found = s.search("setoption name MultiPV value 3\nposition startpos moves e2e4 e7e5\n", "go depth 5");
    const std::vector<std::string>& infos = found.infos;
    ASSERT_EQ(infos.size(), 15u) << "three lines per depth, no final line";
    for (size_t i = 0; i < infos.size(); i++) {
        EXPECT_EQ(word_after(infos[i], "multipv"), std::to_string(3 - i % 3)) << infos[i];
        EXPECT_EQ(word_after(infos[i], "depth"), std::to_string(1 + i / 3)) << infos[i];
    }
    for (size_t d = 0; d < 5; d++) {
        const std::string* lines = &infos[3 * d];
        std::set<std::string> moves{first_pv_move(lines[0]), first_pv_move(lines[1]), first_pv_move(lines[2])};
        EXPECT_EQ(moves.size(), 3u) << "each line has its own root move";
        if (word_after(lines[0], "cp") != "" && word_after(lines[2], "cp") != "") {
            EXPECT_LE(std::stoi(word_after(lines[0], "cp")), std::stoi(word_after(lines[2], "cp")));
        }
    }
    EXPECT_EQ(best_move(found.bestmove), first_pv_move(infos.back()));
    EXPECT_EQ(s.quit(), 0);
}

TEST(Play, NodeLimitStopsTheSearch) {
    Session s;
    Session::Search found = s.search("position startpos\n", "go nodes 3000");
    ASSERT_FALSE(found.infos.empty());
    int64_t nodes = std::atoll(word_after(found.infos.back(), "nodes").c_str());
    EXPECT_GE(nodes, 3000);
    EXPECT_LE(nodes, 3100);
    EXPECT_EQ(s.quit(), 0);
}

struct MateCase {
    const char* name;
    std::string fen;
    std::string go;
    std::string mate;  // the value of "score mate" in the final line
};

TEST(Play, MatesAreAnnouncedWithTheirDistance) {
    const MateCase cases[] = {
        {"back-rank mate in 1", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "go depth 5", "1"},
        {"king and rook mate in 2", "k7/8/2K5/8/8/8/8/7R w - - 0 1", "go depth 12", "2"},
        {"mated in 1", "k7/8/1K6/8/8/8/8/7R b - - 0 1", "go depth 6", "-1"},
    };
    for (const MateCase& c : cases) {
        Session s;
        Session::Search found = s.search("position fen " + c.fen + "\n", c.go);
        ASSERT_FALSE(found.infos.empty()) << c.name;
        EXPECT_EQ(word_after(found.infos.back(), "mate"), c.mate) << c.name << ": " << found.infos.back();
        EXPECT_EQ(s.quit(), 0) << c.name;
    }
}

// Several search threads: the same answers, shapes and exits as with one (also run under
// ThreadSanitizer by the test-tsan target).
TEST(PlayThreads, FourThreadsSearchAndStop) {
    Session s;
    Session::Search found = s.search("setoption name Threads value 4\nposition startpos moves e2e4 c7c5\n", "go depth 9");
    const std::vector<std::string>& infos = found.infos;
    ASSERT_FALSE(infos.empty());
    int last_depth = 0;
    for (const std::string& info : infos) {
        int depth = std::stoi(word_after(info, "depth"));
        EXPECT_GE(depth, last_depth) << "depths never go back";
        last_depth = depth;
    }
    EXPECT_EQ(last_depth, 9);
    EXPECT_EQ(best_move(found.bestmove), first_pv_move(infos.back()));

    int64_t elapsed = time_to_bestmove(s, "go movetime 500", search_timeout_ms);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, 500 + slack_ms());
    s.send("setoption name MultiPV value 2\ngo infinite\n");
    EXPECT_FALSE(s.read_until("bestmove", 500));
    s.send("stop\n");
    EXPECT_TRUE(s.read_until("bestmove", 2000));
    s.send("position startpos\ngo nodes 20000\n");
    EXPECT_TRUE(s.read_until("bestmove", search_timeout_ms));
    s.send("go infinite\n");
    EXPECT_EQ(s.quit(), 0);
}

}  // namespace

namespace {

int count_lines(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines) count += line == text;
    return count;
}

bool runs_under_wine() {
    const char* runner = std::getenv("KASTELO_RUNNER");
    return runner && std::string(runner).find("wine") != std::string::npos;
}

}  // namespace

// Three allocations ("position", then two "ucinewgame"): with LargePages each prints its line
// where the system grants large pages, none where it does not. A search after "ucinewgame"
// starts from a fresh block and so repeats the first search exactly.
TEST(PlayMemory, LargePagesOnAndOffSearchAlike) {
    std::vector<std::string> reference;
    for (const char* large_pages : {"false", "true"}) {
        Session s;
        s.send("setoption name Hash value 16\nsetoption name LargePages value " + std::string(large_pages) + "\n");
        std::vector<std::string> searches[2];
        for (int round = 0; round < 2; round++) {
            Session::Search found = s.search(round == 0 ? "position startpos\n" : "ucinewgame\nucinewgame\n",
                                             "go depth 7");
            ASSERT_FALSE(found.bestmove.empty()) << large_pages;
            for (const std::string& line : found.infos) searches[round].push_back(without_timing(line));
            searches[round].push_back(without_timing(found.bestmove));
        }
        EXPECT_EQ(s.quit(), 0);
        EXPECT_EQ(searches[0], searches[1]) << "LargePages " << large_pages;
        if (reference.empty()) reference = searches[0];
        EXPECT_EQ(searches[0], reference) << "LargePages " << large_pages;

        const int announced = count_lines(s.lines, "Allocated large pages");
        if (std::string(large_pages) == "false" || runs_under_wine())
            EXPECT_EQ(announced, 0) << "LargePages " << large_pages << "; wine grants no lock-memory privilege";
        else
            EXPECT_TRUE(announced == 0 || announced == 3) << announced;
    }
}

namespace {

// A search's "info multipv" lines and its "bestmove" line, without their timing figures.
std::vector<std::string> search_lines(const Session::Search& found) {
    std::vector<std::string> lines;
    for (const std::string& line : found.infos) lines.push_back(without_timing(line));
    lines.push_back(without_timing(found.bestmove));
    return lines;
}

}  // namespace

// "ucinewgame" with unchanged options clears the block in place, and what it leaves must be a
// fresh block: after searches that fill the table, the histories and the killers, the same
// fixed-depth searches give the lines a fresh engine gives, and "go" with no "position" after
// it searches the start position again.
TEST(PlayMemory, NewGameLeavesAFreshEnginesState) {
    const std::string options = "setoption name Hash value 16\nsetoption name Threads value 1\n";
    const std::string game = "position startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3\n";
    Session fresh;
    fresh.send(options);
    const std::vector<std::string> reference = search_lines(fresh.search(game, "go depth 10"));
    EXPECT_EQ(fresh.quit(), 0);

    Session s;
    s.send(options);
    const std::vector<std::string> start = search_lines(s.search("", "go depth 9"));
    s.search("position fen r1bq1rk1/pp2bppp/2n2n2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w - - 0 10\n", "go depth 10");
    s.search(game, "go nodes 20000");
    EXPECT_EQ(search_lines(s.search("ucinewgame\n", "go depth 9")), start);
    EXPECT_EQ(search_lines(s.search("ucinewgame\n" + game, "go depth 10")), reference);
    EXPECT_EQ(s.quit(), 0);
}

// A Hash far beyond what the process may map (the test limits its address space, as a small
// machine or a ulimit would): the engine takes the largest table it can have, names both sizes,
// and searches. With Threads 32 the 32 search threads' stacks (32 MB each) cannot all be had
// beside the records either: fewer threads, said once. Under qemu and wine the limit would
// bind the emulator, not the engine.
TEST(PlayMemory, HashBeyondTheAddressSpaceSearchesWithWhatItCanHave) {
    const char* runner = std::getenv("KASTELO_RUNNER");
    if (runner && *runner) GTEST_SKIP() << "an address space limit binds " << runner << ", not the engine";
    if (std::getenv("KASTELO_SLOW_ENGINE")) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
    constexpr uint64_t limit = uint64_t{1} << 30;
    constexpr int asked_mb = 65536;
    for (int threads : {1, 32}) {
        SCOPED_TRACE("Threads " + std::to_string(threads));
        Session s(limit);
        s.send("setoption name Hash value " + std::to_string(asked_mb) + "\nsetoption name Threads value " +
               std::to_string(threads) + "\n");
        s.ready();
        const std::vector<std::string> hash_lines = s.lines_with("info string Hash ");
        ASSERT_EQ(hash_lines.size(), 1u);
        const std::string prefix = "info string Hash " + std::to_string(asked_mb) + " MB could not be had: using ";
        ASSERT_EQ(hash_lines[0].rfind(prefix, 0), 0u) << hash_lines[0];
        const long long used_mb = std::atoll(hash_lines[0].c_str() + prefix.size());
        EXPECT_EQ(hash_lines[0], prefix + std::to_string(used_mb) + " MB");
        EXPECT_TRUE(used_mb >= 1 && used_mb < 1024 && (used_mb & (used_mb - 1)) == 0) << used_mb;
        const std::vector<std::string> thread_lines = s.lines_with("info string Threads ");
        if (threads == 1) {
            EXPECT_TRUE(thread_lines.empty()) << thread_lines.front();
        } else {
            ASSERT_EQ(thread_lines.size(), 1u);
            const std::string threads_prefix = "info string Threads 32 could not be had: using ";
            ASSERT_EQ(thread_lines[0].rfind(threads_prefix, 0), 0u) << thread_lines[0];
            const int used = std::atoi(thread_lines[0].c_str() + threads_prefix.size());
            EXPECT_TRUE(used >= 1 && used < threads) << thread_lines[0];
        }

        Session::Search found = s.search("position startpos\n", "go depth 8");
        ASSERT_FALSE(found.infos.empty());
        EXPECT_EQ(word_after(found.infos.back(), "depth"), "8");
        EXPECT_EQ(best_move(found.bestmove), first_pv_move(found.infos.back()));
        EXPECT_EQ(s.quit(), 0);
        EXPECT_EQ(s.lines_with("info string").size(), hash_lines.size() + thread_lines.size()) << "said once";
    }
}

// From 9 threads on, the Windows build binds every search thread to a processor node first.
TEST(PlayThreads, NineAndMoreThreadsSearchAndAnswer) {
    for (int threads : {9, 12}) {
        Session s;
        Session::Search found =
            s.search("setoption name Threads value " + std::to_string(threads) + "\nposition startpos moves e2e4\n",
                     "go depth 7");
        ASSERT_FALSE(found.infos.empty()) << threads;
        EXPECT_EQ(word_after(found.infos.back(), "depth"), "7") << threads;
        EXPECT_EQ(best_move(found.bestmove), first_pv_move(found.infos.back())) << threads;
        EXPECT_GE(time_to_bestmove(s, "go movetime 300", search_timeout_ms), 0) << threads;
        EXPECT_EQ(s.quit(), 0) << threads;
    }
}
