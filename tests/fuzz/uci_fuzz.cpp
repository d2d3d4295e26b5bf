// Hostile GUI sessions against one engine: random lines, long lines, go/stop/ponderhit cycles
// with 1 and 8 threads, quit or the end of input at a random moment. Every "go" must get one
// legal "bestmove", every "isready" its "readyok" within 5 s, and the engine must exit with 0.
//   kastelo-fuzz [--sessions N] [--seed S] [--steps N]   (engine from KASTELO_ENGINE)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/do_move.h"
#include "board/fen.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "search/clock.h"
#include "tests/fuzz/legal_moves.h"
#include "tools/support/engine_process.h"

namespace {

// A seeded ScriptWriter plans a whole session before the engine starts: the lines to send and, by
// tracking the position they leave the engine in, the answers they must bring. run_session then
// has a second thread send the lines while the main thread reads the output, and compares output
// and plan once both are done. Answers carry no number, so the n-th bestmove is matched with the
// n-th go and the n-th readyok with the n-th isready. Move checks share one global board that the
// sending thread must not touch.
constexpr int64_t readyok_bound_ms = 5000;
constexpr int64_t exit_bound_ms = 30000;     // after the last command: a search stops, memory is freed
constexpr size_t engine_line_limit = 1 << 20;  // longer lines are dropped whole, with an "info string"

struct Settings {
    int sessions = 100;
    uint64_t seed = 0;
    int steps = 60;
};

// One line to send, and how long to wait after it.
struct Step {
    std::string text;
    int pause_ms;
    bool isready;
};

// What the engine must answer to one "go": the position it searches.
struct GoExpectation {
    std::string fen;
    std::string moves;
    bool refused = false;  // the last position was refused: "bestmove 0000"
};

// The engine's output is checked against gos, isready and info_strings; the other counts only feed
// the totals.
struct Script {
    std::vector<Step> steps;
    std::vector<GoExpectation> gos;
    int isready = 0;
    int random_lines = 0, long_lines = 0;
    int dropped = 0;  // lines beyond the engine's limit
    int info_strings = 0;  // dropped lines, refused positions and move lists cut short
    bool ends_with_quit = false;
};

// Sums for the closing report. A session whose engine did not start counts in failures but not in
// sessions.
struct Totals {
    int sessions = 0, failures = 0, eight_thread_sessions = 0, quits = 0, closes = 0;
    int64_t lines = 0, random_lines = 0, long_lines = 0, dropped = 0, gos = 0, bestmoves = 0, ponder_moves = 0,
            isready = 0, stops = 0, ponderhits = 0, bytes = 0;
    int64_t slowest_readyok_ms = 0;
};

// Scratch board: legal_moves and random_game_position each set it up afresh, so nothing may rely
// on its state across a call to either. init_board_tables has to run before its first use.
Board board;

std::set<std::string> legal_moves(const std::string& fen, const std::string& moves) {
    return legal_moves(&board, fen, moves);
}

// Builds one session's lines and what the engine must answer, following the position the
// engine holds as the commands change it.
struct ScriptWriter {
    explicit ScriptWriter(uint64_t seed) : random(seed) {}

    // The one source of chance in a script. Each draw moves it on, so a draw that is added,
    // removed or reordered changes all that follows for a given seed.
    std::mt19937_64 random;
    Script script;
    std::string fen = kStartFen, moves;
    bool has_position = false;  // none at start-up and after "ucinewgame": "go" searches the start
    bool refused = false;       // the last "position" was refused

    // Gives 0 to n - 1; n must be above 0, since it divides.
    int below(int n) { return int(random() % uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Queues one line and adds the newline, so text must not hold one. A negative pause asks for a
    // random one: 0 to 19 ms in 85 of 100 cases, short enough to hit a search still running,
    // otherwise 50 to 349 ms.
    void add(const std::string& text, int pause_ms = -1) {
        if (pause_ms < 0) pause_ms = chance(85) ? below(20) : 50 + below(300);
        script.steps.push_back({text + "\n", pause_ms, false});
    }

    // Blanks and tabs between words, sometimes before the line and a carriage return after it.
    std::string spaced(const std::vector<std::string>& words) {
        static const char* const separators[] = {" ", " ", " ", "  ", "\t", " \t "};
        std::string text = chance(10) ? std::string(" \t").substr(0, 1 + below(2)) : "";
        for (size_t i = 0; i < words.size(); i++) text += (i ? separators[below(6)] : "") + words[i];
        if (chance(10)) text += "\r";
        return text;
    }

    // Plays up to 39 random legal moves on the board from one of five starts, then sends start and
    // moves as one "position" line. The random separators go only into the line; the tracked fen
    // and moves keep single blanks for the later checks.
    void random_game_position() {
        static const char* const fens[] = {
            kStartFen,
            "r3k2r/pppq1ppp/2npbn2/4p3/4P3/2NPBN2/PPPQ1PPP/R3K2R w KQkq - 4 8",
            "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
            "4k3/1P6/8/8/8/8/6p1/4K3 b - - 0 1",
            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",  // stalemate: "bestmove 0000"
        };
        std::string start = fens[below(5)];
        set_position(&board, start.c_str(), nullptr, false);
        std::string played;
        for (int n = below(40); n > 0; n--) {
            MoveEntry list[kMaxMoves];
            MoveEntry* end = gen_legal_moves(*board.current_pos, list);
            // Mate or stalemate ends the game early. The last start has no legal move at all, so
            // its line goes out without the "moves" part.
            if (end == list) break;
            Move move = list[below(int(end - list))].move;
            // The text is taken before do_move, because move_to_uci needs the position the move is
            // played from.
            played += std::string(played.empty() ? "" : " ") + move_to_uci(move, *board.current_pos).text;
            do_move(&board, move, nullptr);
        }
        std::vector<std::string> words = {"position"};
        if (start == kStartFen && chance(50)) {
            words.push_back("startpos");
        } else {
            words.push_back("fen");
            std::istringstream in(start);
            for (std::string w; in >> w;) words.push_back(w);
        }
        if (!played.empty()) {
            words.push_back("moves");
            std::istringstream in(played);
            for (std::string w; in >> w;) words.push_back(w);
        }
        add(spaced(words));
        fen = start, moves = played, has_position = true, refused = false;
    }

    // A FEN of random board letters: set when the engine takes it, otherwise refused with a line.
    void broken_fen_position() {
        static const char alphabet[] = "pnbrqkPNBRQK12345678/ wb-KQkq0123456789";
        std::string text(1 + below(60), ' ');
        for (char& c : text) c = alphabet[below(int(sizeof alphabet) - 1)];
        text[0] = 'r';
        while (text.back() == ' ') text.pop_back();
        for (size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
        add("position fen " + text);
        // parse_fen decides which answer is expected. On a refusal the tracked fen and moves stay
        // as they were, but each "go" must bring "bestmove 0000" until a position is accepted or
        // "ucinewgame" is sent.
        Position parsed;
        refused = !parse_fen(text.c_str(), &parsed, false);
        if (refused) script.info_strings++;
        else fen = text, moves.clear(), has_position = true;
    }

    // Bytes of any kind, but the line starts with no command.
    void random_line() {
        std::string text(below(200), ' ');
        for (char& c : text) {
            c = char(random() & 0xFF);
            if (c == '\n') c = ' ';
        }
        size_t first = text.find_first_not_of(" \t");
        // A first letter that could open a command, such as the g of "go", becomes #, so the line
        // cannot change the tracked position or ask for an answer. The test for 0 is needed
        // because strchr finds the string's own end when given a zero byte.
        if (first != std::string::npos && text[first] != 0 && std::strchr("usipgq", text[first])) text[first] = '#';
        add(text);
        script.random_lines++;
    }

    // A long move list line: read whole up to the engine's limit (start position and e2e4, then
    // a word that is no move), dropped whole beyond it.
    void long_line() {
        // Half the lines have 16000 to 115999 characters, the rest lie around the limit: a draw of
        // 50 gives exactly 1048576, which is still read, and 51 gives one more, which is dropped.
        // The newline is not counted.
        size_t length = chance(50) ? 16000 + below(100000) : engine_line_limit - 50 + below(2000);
        std::string text = "position startpos moves e2e4 ";
        while (text.size() < length) text += chance(90) ? 'z' : ' ';
        add(text);
        script.long_lines++;
        if (text.size() <= engine_line_limit) {
            fen = kStartFen, moves = "e2e4", has_position = true, refused = false;  // and the cut is said
        } else {
            script.dropped++;
        }
        // Raised in both cases, as the engine reports either the cut move list or the lost line. A
        // dropped line leaves the tracked position alone.
        script.info_strings++;
    }

    // Sends a search with one of eight kinds of limit and records the position it must be answered
    // for. That holds for "gox" too, and for infinite and ponder searches whether or not a "stop"
    // or "ponderhit" follows: each is owed one bestmove, even when a later command or the end of
    // input cuts it short.
    void go() {
        std::vector<std::string> words = {chance(5) ? "gox" : "go"};
        switch (below(8)) {
            case 0: words.insert(words.end(), {"depth", std::to_string(1 + below(6))}); break;
            case 1: words.insert(words.end(), {"nodes", std::to_string(100 + below(20000))}); break;
            case 2: words.insert(words.end(), {"movetime", std::to_string(below(200))}); break;
            case 3:
                words.insert(words.end(), {"wtime", std::to_string(50 + below(3000)), "btime",
                                           std::to_string(50 + below(3000)), "winc", std::to_string(below(50))});
                break;
            case 4: words.push_back("infinite"); break;
            case 5: words.insert(words.end(), {"ponder", "wtime", "2000", "btime", "2000"}); break;
            case 6: words.insert(words.end(), {"infinite", "depth", std::to_string(1 + below(3))}); break;
            case 7: words.insert(words.end(), {"ponder", "depth", std::to_string(1 + below(3))}); break;
        }
        // After "ucinewgame" fen still holds the old game, so it is reset here before searchmoves
        // and the expectation use it.
        if (!has_position) fen = kStartFen, moves.clear(), has_position = true;
        if (chance(25)) {
            words.push_back("searchmoves");
            // Each legal move is listed with a chance of 30 in 100, so the list may stay empty,
            // and e2e5 is added without regard to legality. check_bestmove asks for a legal move,
            // not for one from this list.
            std::set<std::string> legal = legal_moves(fen, moves);
            for (const std::string& m : legal)
                if (chance(30)) words.push_back(m);
            if (chance(30)) words.push_back("e2e5");
        }
        add(spaced(words));
        script.gos.push_back({fen, moves, refused});
    }

    // None of these lines raises info_strings, not even the made-up name of case 5, so an engine
    // that answers one with an info string fails the session.
    void setoption() {
        switch (below(6)) {
            case 0: add(spaced({"setoption", "name", "Hash", "value", std::to_string(1 + below(16))})); break;
            case 1: add(spaced({"setoption", "name", "MultiPV", "value", std::to_string(1 + below(4))})); break;
            case 2: add(spaced({"setoption", "name", "Ponder", "value", chance(50) ? "true" : "false"})); break;
            case 3: add(spaced({"setoption", "name", "MoveOverhead", "value", std::to_string(below(50))})); break;
            case 4: add(spaced({"setoption", "name", "Threads", "value", chance(50) ? "1" : "8"})); break;
            case 5: add("setoption name " + std::string(below(40), 'x') + " value"); break;
        }
    }

    void isready() {
        add(spaced({"isready"}));
        script.steps.back().isready = true;
        script.isready++;
    }

    // Picks the next line by weights out of 100, for example 18 for "go" and 14 for "isready";
    // "ponderhit" has two branches, 8 and 7. "stop" and "ponderhit" are sent whether or not a
    // search is running.
    void command() {
        int pick = below(100);
        if (pick < 18) go();
        else if (pick < 30) add(spaced({chance(90) ? "stop" : "stopper"}));
        else if (pick < 38) add(spaced({"ponderhit"}));
        else if (pick < 52) isready();
        else if (pick < 64) random_game_position();
        else if (pick < 68) broken_fen_position();
        else if (pick < 72) {
            add(spaced({"ucinewgame"}));
            has_position = false, refused = false;
        } else if (pick < 78) setoption();
        else if (pick < 88) random_line();
        else if (pick < 91) long_line();
        else if (pick < 93) add("uci");
        else add(spaced({"ponderhit"}));
    }
};

// Seed, steps and thread flag together fix the whole script. Hash and Threads come first, then 1
// to steps random commands, then in about half the sessions a quit; without one, the end of input
// is the signal to exit.
Script write_script(uint64_t seed, int steps, bool eight_threads) {
    ScriptWriter w(seed);
    w.add("setoption name Hash value " + std::to_string(1 + w.below(16)));
    w.add(std::string("setoption name Threads value ") + (eight_threads ? "8" : "1"));
    int count = 1 + w.below(steps);
    for (int i = 0; i < count; i++) w.command();
    if (w.chance(50)) {
        w.add(w.chance(80) ? "quit" : "quitting", 0);
        w.script.ends_with_quit = true;
    }
    return w.script;
}

struct Received {
    std::string text;
    int64_t at_ms;
};

// Waits for the engine to start (its first "readyok"), then sends the steps with their pauses
// and records when each "isready" went out.
void send_script(EngineProcess* engine, const Script* script, std::vector<int64_t>* isready_sent,
                 const std::atomic<bool>* started, std::atomic<bool>* done) {
    // This isready is not part of the script: receive_all swallows its answer, so it enters
    // neither the count nor the timing.
    send_text(*engine, "isready\n");
    // Waits 120 s at most; after that the script is sent anyway and the session still runs to its
    // checks.
    for (int64_t deadline = now_ms() + exit_bound_ms * 4; !started->load() && now_ms() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const Step& step : script->steps) {
        send_text(*engine, step.text);
        // Stamped once send_text has returned. Only this thread writes the list, and run_session
        // reads it after the join, so it needs no lock.
        if (step.isready) isready_sent->push_back(now_ms());
        if (step.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
    }
    close_input(*engine);
    // Starts the exit deadline in receive_all, so it has to come after the last line and the
    // closing of the input.
    done->store(true);
}

// Every line the engine writes until it closes its output; false when it is still open at
// the deadline. The first "readyok" tells that start-up is over.
bool receive_all(EngineProcess& engine, std::vector<Received>& lines, std::atomic<bool>& started,
                 const std::atomic<bool>& sent) {
    std::string pending;
    int64_t deadline = -1;
    for (;;) {
        // No deadline runs while the script is being sent, however long its pauses add up to. Once
        // sent is set, the engine has 30 s to close its output; the 50 ms poll brings a silent
        // wait back to this check.
        if (deadline < 0 && sent.load()) deadline = now_ms() + exit_bound_ms;
        if (deadline >= 0 && now_ms() > deadline) return false;
        pollfd fd{engine.from_engine, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0) continue;
        char buffer[65536];
        ssize_t n = read(engine.from_engine, buffer, sizeof buffer);
        // End of output and a read error both end the loop; a last line without its newline is not
        // kept.
        if (n <= 0) return true;
        int64_t now = now_ms();
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!started.load() && line == "readyok") {
                started.store(true);
                continue;
            }
            lines.push_back({line, now});
        }
    }
}

bool is_known_line(const std::string& line) {
    static const char* const prefixes[] = {"info ", "bestmove ", "readyok", "id ", "option name ", "uciok"};
    for (const char* prefix : prefixes)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// Checks one "bestmove" line against the position of its "go"; "" when it is sound.
std::string check_bestmove(const std::string& line, const GoExpectation& go, Totals& totals) {
    std::set<std::string> legal = legal_moves(go.fen, go.moves);
    std::string move = word_after(line, "bestmove");
    // Without a legal move, or after a refused position, the whole line must be "bestmove 0000",
    // so a ponder word behind it is a fault as well.
    if (legal.empty() || go.refused) return move == "0000" && line == "bestmove 0000" ? "" : "expected bestmove 0000";
    if (!legal.count(move)) return "not a legal move";
    std::string ponder = word_after(line, "ponder");
    if (ponder.empty()) return "";
    // The ponder move is the reply to the engine's own move, so it is looked up one move further
    // on: with moves "e2e4 e7e5" and bestmove g1f3, among the legal moves after "e2e4 e7e5 g1f3".
    std::string after = go.moves.empty() ? move : go.moves + " " + move;
    if (!legal_moves(go.fen, after).count(ponder)) return "ponder move not legal";
    totals.ponder_moves++;
    return "";
}

// The three commands before the n-th "isready", for the report of a slow answer.
std::string commands_before_isready(const Script& script, size_t n) {
    std::vector<std::string> before;
    for (const Step& step : script.steps) {
        // n counts down on isready steps only: with n = 1 the first isready is kept as an ordinary
        // command and the second ends the loop.
        if (step.isready && n-- == 0) break;
        std::string text = step.text.substr(0, 60);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        before.push_back(text);
    }
    std::string out;
    for (size_t i = before.size() > 3 ? before.size() - 3 : 0; i < before.size(); i++) out += "[" + before[i] + "] ";
    return out;
}

// Runs one session; prints what went wrong and returns false on any fault.
bool run_session(uint64_t seed, int steps, bool eight_threads, Totals& totals) {
    Script script = write_script(seed, steps, eight_threads);
    EngineProcess engine;
    if (!start_engine(engine, {})) {
        std::printf("session %" PRIu64 ": the engine did not start\n", seed);
        return false;
    }
    std::vector<int64_t> isready_sent;
    std::vector<Received> lines;
    std::atomic<bool> started{false}, sent{false};
    // The thread works on these locals by address, so no return may come between here and the
    // join.
    std::thread writer(send_script, &engine, &script, &isready_sent, &started, &sent);
    bool closed = receive_all(engine, lines, started, sent);
    writer.join();
    int status = wait_exit(engine, int(exit_bound_ms));

    std::vector<std::string> faults;
    if (!closed) faults.push_back("the engine did not end within 30 s of its last command");
    if (status != 0) faults.push_back("exit status " + std::to_string(status));
    size_t go_index = 0, readyok_index = 0;
    int info_strings = 0;
    for (const Received& line : lines) {
        if (!is_known_line(line.text)) faults.push_back("unexpected line: " + line.text.substr(0, 200));
        if (line.text.rfind("info string", 0) == 0) info_strings++;
        if (line.text.rfind("bestmove", 0) == 0) {
            if (go_index >= script.gos.size()) {
                faults.push_back("a bestmove without its go: " + line.text);
                continue;
            }
            std::string fault = check_bestmove(line.text, script.gos[go_index], totals);
            if (!fault.empty())
                faults.push_back(fault + ": " + line.text + " for " + script.gos[go_index].fen + " moves " +
                                 script.gos[go_index].moves);
            go_index++;
        }
        if (line.text == "readyok") {
            // The bound keeps surplus answers out of the timing; they still raise readyok_index
            // and show up in the count below.
            if (readyok_index < isready_sent.size()) {
                int64_t waited = line.at_ms - isready_sent[readyok_index];
                totals.slowest_readyok_ms = std::max(totals.slowest_readyok_ms, waited);
                if (waited > readyok_bound_ms)
                    faults.push_back("readyok after " + std::to_string(waited) + " ms, behind: " +
                                     commands_before_isready(script, readyok_index));
            }
            readyok_index++;
        }
    }
    if (go_index != script.gos.size())
        faults.push_back(std::to_string(go_index) + " bestmoves for " + std::to_string(script.gos.size()) + " gos");
    if (readyok_index != size_t(script.isready))
        faults.push_back(std::to_string(readyok_index) + " readyoks for " + std::to_string(script.isready) + " isready");
    // The match is exact both ways: an info string the script does not account for is a fault just
    // like a missing one.
    if (info_strings != script.info_strings)
        faults.push_back(std::to_string(info_strings) + " info strings, expected " +
                         std::to_string(script.info_strings));

    totals.sessions++;
    totals.eight_thread_sessions += eight_threads;
    (script.ends_with_quit ? totals.quits : totals.closes)++;
    totals.gos += int64_t(script.gos.size());
    totals.bestmoves += int64_t(go_index);
    totals.isready += script.isready;
    totals.dropped += script.dropped;
    totals.random_lines += script.random_lines;
    totals.long_lines += script.long_lines;
    for (const Step& step : script.steps) {
        totals.lines++;
        totals.bytes += int64_t(step.text.size());
        // Each step ends in a newline, so a character other than blank or tab is always found and
        // substr never gets npos. Without the cut, leading blanks from spaced() would hide the
        // command.
        std::string text = step.text.substr(step.text.find_first_not_of(" \t"));
        if (text.rfind("stop", 0) == 0) totals.stops++;
        if (text.rfind("ponderhit", 0) == 0) totals.ponderhits++;
    }
    for (const std::string& fault : faults) std::printf("session seed %" PRIu64 ": %s\n", seed, fault.c_str());
    return faults.empty();
}

// Options come as pairs of name and value. The loop passes over a last name without a value, and
// the parity test refuses it. atoi turns a word into 0, which is refused for sessions and steps.
bool parse_settings(int argc, char** argv, Settings& s) {
    s.seed = uint64_t(now_ms());
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--sessions")) s.sessions = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) s.seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--steps")) s.steps = std::atoi(argv[i + 1]);
        else return false;
    }
    return argc % 2 == 1 && s.sessions > 0 && s.steps > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse_settings(argc, argv, settings)) {
        std::printf("usage: kastelo-fuzz [--sessions N] [--seed S] [--steps N]\n");
        return 2;
    }
    init_board_tables();
    std::printf("seed %" PRIu64 ", %d sessions of up to %d commands\n", settings.seed, settings.sessions, settings.steps);
    std::fflush(stdout);
    Totals totals;
    for (int i = 0; i < settings.sessions; i++) {
        // The seed grows with i, but the thread count follows the parity of i. To repeat seed 43
        // from a run started at 42, where it had 8 threads, start at 42 again with two sessions
        // and the same --steps, which also shapes the script.
        uint64_t seed = settings.seed + uint64_t(i);
        if (!run_session(seed, settings.steps, i % 2 == 1, totals)) totals.failures++;
        std::fflush(stdout);
    }
    std::printf("sessions %d (%d with 8 threads; %d ended by quit, %d by the end of input), failed %d\n",
                totals.sessions, totals.eight_thread_sessions, totals.quits, totals.closes, totals.failures);
    std::printf("lines %" PRId64 " (%" PRId64 " bytes; %" PRId64 " random, %" PRId64 " long, %" PRId64
                " beyond the limit), stop %" PRId64 ", ponderhit %" PRId64 "\n",
                totals.lines, totals.bytes, totals.random_lines, totals.long_lines, totals.dropped, totals.stops,
                totals.ponderhits);
    std::printf("go %" PRId64 ", legal bestmoves %" PRId64 " (with a legal ponder move %" PRId64 "), isready %" PRId64
                ", slowest readyok %" PRId64 " ms\n",
                totals.gos, totals.bestmoves, totals.ponder_moves, totals.isready, totals.slowest_readyok_ms);
    return totals.failures == 0 ? 0 : 1;
}
