// Plays complete games between two engine processes over UCI and checks every answer with the
// engine's own board code: each best move and ponder move is legal, each search answers within
// its clock, and each game ends by mate, stalemate, repetition, the 50-move rule or material.
//   kastelo-referee [--games N] [--threads T] [--time MS] [--inc MS] [--hash MB] [--overhead MS]
// --overhead sets the engines' MoveOverhead: the margin they keep on a busy or slow machine.
// The engine is KASTELO_ENGINE (run through KASTELO_RUNNER when set). Exit status 0 when every
// game was played out correctly.
//
// Match mode, between two different engines (any UCI engine: a path or a command on the PATH):
//   kastelo-referee --first CMD --second CMD [--games N] [--concurrency C] [--opening-plies P]
//                   [--seed S] [--time MS] [--inc MS] [--hash MB] [--overhead MS] [--pgn FILE]
//                   [--margin MS] [--chess960]
// Each opening (P random plies from the start position, or with --chess960 from a random one of the
// 960 Chess960 starts with UCI_Chess960 on for both engines, kept only when the first engine scores
// it within +-balanced_opening_cp at a fixed node count) is played twice with the colours reversed;
// C games run at once. A fault (no answer in time, an illegal move) loses the game; --margin
// forgives that much time beyond the clock. Prints the
// score of the first engine, its Elo difference and the 95% error margin; exit status 0.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "search/clock.h"
#include "tools/support/chess960_starts.h"
#include "tools/support/engine_process.h"

namespace {

constexpr int answer_grace_ms = 1000;     // pipe, scheduling and start-up slack beyond the clock
constexpr int setup_timeout_ms = 60000;
constexpr int max_game_plies = 2000;      // far beyond any game the rules let continue
constexpr int fifty_move_plies = 100;
constexpr int balanced_opening_cp = 100;  // match openings: the first engine's score at most this
constexpr int opening_judge_nodes = 200000;

// Short openings so that the games differ; the engines play on from them.
const char* const openings[] = {
    "", "e2e4 c7c5", "d2d4 g8f6 c2c4 e7e6", "e2e4 e7e5 g1f3 b8c6", "c2c4 e7e5", "d2d4 d7d5 c2c4 c7c6",
    "e2e4 e7e6 d2d4 d7d5", "g1f3 d7d5 g2g3",
};

struct Settings {
    int games = 2;
    int threads = 1;
    int64_t time_ms = 2000;
    int64_t inc_ms = 20;
    int hash_mb = 16;
    int overhead_ms = 100;
    int margin_ms = 0;   // time beyond the clock that the referee forgives (pipes and scheduling)
    // Match mode.
    std::string first, second, pgn;
    int concurrency = 1;
    int opening_plies = 8;
    uint64_t seed = 1;
    bool chess960 = false;
    bool match() const { return !second.empty(); }
};

// A match opening: a start position (empty: the usual one) and moves from it.
struct Opening {
    std::string fen;
    std::string moves;
};

struct Game {
    std::string fen;    // the start position; empty: the usual one
    std::string moves;  // UCI moves from the start position, blank-separated
    int plies = 0;
    std::map<uint64_t, int> seen;  // positions since the last capture or pawn move
};

bool parse_settings(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; i += 2) {
        if (!std::strcmp(argv[i], "--chess960")) {
            s.chess960 = true;
            i--;
            continue;
        }
        if (i + 1 == argc) return false;
        long long value = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--games")) s.games = int(value);
        else if (!std::strcmp(argv[i], "--threads")) s.threads = int(value);
        else if (!std::strcmp(argv[i], "--time")) s.time_ms = value;
        else if (!std::strcmp(argv[i], "--inc")) s.inc_ms = value;
        else if (!std::strcmp(argv[i], "--hash")) s.hash_mb = int(value);
        else if (!std::strcmp(argv[i], "--overhead")) s.overhead_ms = int(value);
        else if (!std::strcmp(argv[i], "--first")) s.first = argv[i + 1];
        else if (!std::strcmp(argv[i], "--second")) s.second = argv[i + 1];
        else if (!std::strcmp(argv[i], "--pgn")) s.pgn = argv[i + 1];
        else if (!std::strcmp(argv[i], "--concurrency")) s.concurrency = std::max(1, int(value));
        else if (!std::strcmp(argv[i], "--opening-plies")) s.opening_plies = int(value);
        else if (!std::strcmp(argv[i], "--seed")) s.seed = uint64_t(value);
        else if (!std::strcmp(argv[i], "--margin")) s.margin_ms = int(value);
        else return false;
    }
    return (s.first.empty() || s.match()) && (!s.chess960 || s.match());
}

// Each game thread has its own board.
thread_local Board board;

// The position after the game's moves.
const Position& play_out(const Game& game) {
    set_position(&board, game.fen.empty() ? kStartFen : game.fen.c_str(), game.moves.empty() ? nullptr : game.moves.c_str(),
                 !game.fen.empty());
    return *board.current_pos;
}

// The legal move whose text is `text` in the current position, or 0.
Move legal_move_named(const std::string& text) {
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_legal_moves(*board.current_pos, list);
    for (MoveEntry* m = list; m < end; m++)
        if (text == move_to_uci(m->move, *board.current_pos).text) return m->move;
    return 0;
}


// How the game stands after its last move: empty while it goes on.
std::string game_end(Game& game) {
    const Position& pos = play_out(game);
    if (!has_legal_move(pos)) return (pos.flags & kFlagInCheck) ? "checkmate" : "stalemate";
    if (pos.rule50 == 0) game.seen.clear();
    if (++game.seen[pos.key] >= 3) return "threefold repetition";
    if (pos.rule50 >= fifty_move_plies) return "50-move rule";
    if (insufficient_material(pos)) return "insufficient material";
    return "";
}

// Starts an engine (command empty: the engine under test) and sets the options it has.
bool start(EngineProcess& engine, const std::string& command, const Settings& s) {
    if (!(command.empty() ? start_engine(engine, {}) : start_command(engine, {command}))) return false;
    send_text(engine, "uci\n");
    std::string line, options;
    while (read_line(engine, line, setup_timeout_ms) && line != "uciok")
        if (line.rfind("option name ", 0) == 0) options += line.substr(12, line.find(" type ") - 12) + "\n";
    auto set = [&](const char* name, int value) {
        if (options.find(std::string(name) + "\n") != std::string::npos || !s.match())
            send_text(engine, "setoption name " + std::string(name) + " value " + std::to_string(value) + "\n");
    };
    set("Threads", s.threads);
    set("Hash", s.hash_mb);
    set("MoveOverhead", s.overhead_ms);
    if (s.chess960) send_text(engine, "setoption name UCI_Chess960 value true\n");
    send_text(engine, "isready\n");
    while (read_line(engine, line, setup_timeout_ms))
        if (line == "readyok") return true;
    return false;
}

struct Answer {
    std::string best;
    std::string ponder;
    int64_t elapsed_ms;
};

std::string position_command(const Game& game) {
    return "position " + (game.fen.empty() ? "startpos" : "fen " + game.fen) +
           (game.moves.empty() ? "" : " moves " + game.moves);
}

bool ask_move(EngineProcess& engine, const Game& game, int64_t clocks[2], int64_t inc_ms, Answer& answer) {
    std::string go = position_command(game) + "\ngo wtime " +
                     std::to_string(clocks[0]) + " btime " + std::to_string(clocks[1]) + " winc " +
                     std::to_string(inc_ms) + " binc " + std::to_string(inc_ms) + "\n";
    int64_t sent = now_ms();
    send_text(engine, go);
    int mover = game.plies % 2;
    std::string line;
    while (read_line(engine, line, int(clocks[mover] + answer_grace_ms))) {
        if (line.rfind("bestmove ", 0) != 0) continue;
        answer.elapsed_ms = now_ms() - sent;
        char best[16] = "", ponder[16] = "";
        std::sscanf(line.c_str(), "bestmove %15s ponder %15s", best, ponder);
        answer.best = best;
        answer.ponder = ponder;
        return true;
    }
    return false;
}

// How a game ended: the result for white (1, 0, -1) and why; a fault is the mover's loss.
struct Outcome {
    int white_result = 0;
    std::string reason;
    bool fault = false;
};

int count_plies(const std::string& moves) {
    return moves.empty() ? 0 : 1 + int(std::count(moves.begin(), moves.end(), ' '));
}

// Plays one game from an opening: engines[0] white, engines[1] black.
Outcome play_from(EngineProcess* engines[2], const Opening& opening, const Settings& s, Game& game) {
    game.fen = opening.fen;
    game.moves = opening.moves;
    game.plies = count_plies(opening.moves);
    // The clocks start once both engines have set up the new game.
    for (int i = 0; i < 2; i++) {
        send_text(*engines[i], "ucinewgame\nisready\n");
        std::string line;
        while (read_line(*engines[i], line, setup_timeout_ms) && line != "readyok") {
        }
    }
    int64_t clocks[2] = {s.time_ms, s.time_ms};
    std::string result;
    while ((result = game_end(game)).empty()) {
        if (game.plies >= max_game_plies) return {0, "no end after " + std::to_string(game.plies) + " plies", true};
        int mover = game.plies % 2;
        int loss = mover == 0 ? -1 : 1;
        Answer answer;
        if (!ask_move(*engines[mover], game, clocks, s.inc_ms, answer))
            return {loss, "no bestmove at ply " + std::to_string(game.plies), true};
        if (answer.elapsed_ms > clocks[mover] + s.margin_ms)
            return {loss, "ply " + std::to_string(game.plies) + " took " + std::to_string(answer.elapsed_ms) +
                              " ms with " + std::to_string(clocks[mover]) + " ms on the clock", true};
        clocks[mover] += s.inc_ms - answer.elapsed_ms;
        play_out(game);
        if (!legal_move_named(answer.best))
            return {loss, "illegal bestmove " + answer.best + " at ply " + std::to_string(game.plies), true};
        game.moves += (game.moves.empty() ? "" : " ") + answer.best;
        game.plies++;
        play_out(game);
        if (!answer.ponder.empty() && !legal_move_named(answer.ponder))
            return {loss, "illegal ponder move " + answer.ponder + " after " + answer.best, true};
    }
    if (result == "checkmate") return {game.plies % 2 == 0 ? -1 : 1, result, false};
    return {0, result, false};
}

// Plays one game of the engine under test against itself; returns false, after printing why, on any fault.
bool play_game(EngineProcess engines[2], int number, const Settings& s) {
    int white_engine = number % 2;
    EngineProcess* order[2] = {&engines[white_engine], &engines[1 - white_engine]};
    Game game;
    Outcome o = play_from(order, {"", openings[number % (sizeof openings / sizeof openings[0])]}, s, game);
    if (o.fault) {
        std::printf("game %d: %s (moves %s)\n", number, o.reason.c_str(), game.moves.c_str());
        return false;
    }
    std::printf("game %d: %s after %d plies\n", number, o.reason.c_str(), game.plies);
    return true;
}

int self_play_games(const Settings& settings) {
    EngineProcess engines[2];
    for (EngineProcess& engine : engines) {
        if (!start(engine, "", settings)) {
            std::printf("engine did not start\n");
            return 1;
        }
    }
    bool all_good = true;
    for (int number = 0; number < settings.games && all_good; number++) all_good = play_game(engines, number, settings);
    for (EngineProcess& engine : engines) {
        send_text(engine, "quit\n");
        if (wait_exit(engine, setup_timeout_ms) != 0) {
            std::printf("engine did not exit with status 0\n");
            all_good = false;
        }
    }
    std::printf("%s\n", all_good ? "all games played correctly" : "FAILED");
    return all_good ? 0 : 1;
}

// Random plies from the start position (or a random Chess960 start) that the judge scores as balanced.
std::vector<Opening> balanced_openings(int count, const Settings& s) {
    EngineProcess judge;
    std::vector<Opening> found;
    if (!start(judge, s.first, s)) return found;
    std::mt19937_64 rng(s.seed);
    while (int(found.size()) < count) {
        Game game;
        if (s.chess960) game.fen = chess960_start_fen(int(rng() % chess960_start_count));
        bool ok = true;
        for (int i = 0; i < s.opening_plies && ok; i++) {
            play_out(game);
            MoveEntry list[kMaxMoves];
            MoveEntry* end = gen_legal_moves(*board.current_pos, list);
            ok = end != list;
            if (!ok) break;
            Move m = list[rng() % uint64_t(end - list)].move;
            if (!game.moves.empty()) game.moves += ' ';
            game.moves += move_to_uci(m, *board.current_pos).text;
        }
        if (!ok || !game_end(game).empty()) continue;
        send_text(judge, position_command(game) + "\ngo nodes " + std::to_string(opening_judge_nodes) + "\n");
        std::string line;
        int score = 100000;
        while (read_line(judge, line, setup_timeout_ms) && line.rfind("bestmove", 0) != 0) {
            size_t at = line.find(" score cp ");
            if (at != std::string::npos) score = std::atoi(line.c_str() + at + 10);
        }
        if (std::abs(score) <= balanced_opening_cp) found.push_back({game.fen, game.moves});
    }
    send_text(judge, "quit\n");
    wait_exit(judge, setup_timeout_ms);
    return found;
}

// Elo difference of a score fraction.
double elo_of(double p) {
    p = std::clamp(p, 1e-6, 1 - 1e-6);
    return -400 * std::log10(1 / p - 1);
}

struct Tally {
    std::mutex lock;
    int wins = 0, draws = 0, losses = 0, faults = 0;   // first engine's view
    FILE* pgn = nullptr;
};

void print_score(Tally& t) {
    int n = t.wins + t.draws + t.losses;
    if (n == 0) return;
    double p = (t.wins + 0.5 * t.draws) / n;
    double variance = (t.wins * (1 - p) * (1 - p) + t.draws * (0.5 - p) * (0.5 - p) + t.losses * p * p) / n;
    double margin_p = 1.96 * std::sqrt(variance / n);
    double elo = elo_of(p), margin = (elo_of(p + margin_p) - elo_of(p - margin_p)) / 2;
    std::printf("score of the first engine: +%d =%d -%d of %d games (%.1f%%), Elo %+.0f +- %.0f (95%%), faults %d\n",
                t.wins, t.draws, t.losses, n, 100 * p, elo, margin, t.faults);
    std::fflush(stdout);
}

void write_pgn(Tally& t, int number, const Game& game, int white_result, bool first_white, const Settings& s) {
    if (!t.pgn) return;
    const char* result = white_result > 0 ? "1-0" : white_result < 0 ? "0-1" : "1/2-1/2";
    std::fprintf(t.pgn, "[Round \"%d\"]\n[White \"%s\"]\n[Black \"%s\"]\n[Result \"%s\"]\n", number + 1,
                 (first_white ? s.first : s.second).c_str(), (first_white ? s.second : s.first).c_str(), result);
    if (!game.fen.empty())
        std::fprintf(t.pgn, "[Variant \"Chess960\"]\n[SetUp \"1\"]\n[FEN \"%s\"]\n", game.fen.c_str());
    std::fprintf(t.pgn, "\n%s %s\n\n", game.moves.c_str(), result);
    std::fflush(t.pgn);
}

int match_games(const Settings& s) {
    std::vector<Opening> book = balanced_openings((s.games + 1) / 2, s);
    if (book.empty()) {
        std::printf("the first engine did not start\n");
        return 1;
    }
    Tally tally;
    if (!s.pgn.empty()) tally.pgn = std::fopen(s.pgn.c_str(), "w");
    std::atomic<int> next{0};
    auto slot = [&] {
        EngineProcess engines[2];   // [0] the first engine, [1] the second
        bool running[2] = {false, false};
        for (int number; (number = next++) < s.games;) {
            for (int i = 0; i < 2; i++)
                if (!running[i]) running[i] = start(engines[i], i == 0 ? s.first : s.second, s);
            if (!running[0] || !running[1]) {
                std::printf("an engine did not start\n");
                break;
            }
            bool first_white = number % 2 == 0;
            EngineProcess* order[2] = {&engines[first_white ? 0 : 1], &engines[first_white ? 1 : 0]};
            Game game;
            Outcome o = play_from(order, book[size_t(number / 2)], s, game);
            int first_result = first_white ? o.white_result : -o.white_result;
            if (o.fault) {
                // The engine that failed may be stuck: start both afresh for the next game.
                for (int i = 0; i < 2; i++) {
                    send_text(engines[i], "quit\n");
                    wait_exit(engines[i], 1000);
                    running[i] = false;
                }
            }
            std::lock_guard<std::mutex> hold(tally.lock);
            (first_result > 0 ? tally.wins : first_result < 0 ? tally.losses : tally.draws)++;
            tally.faults += o.fault;
            std::printf("game %d (first engine %s): %s after %d plies, %s\n", number + 1, first_white ? "white" : "black",
                        first_result > 0 ? "won" : first_result < 0 ? "lost" : "drawn", game.plies, o.reason.c_str());
            write_pgn(tally, number, game, o.white_result, first_white, s);
            if ((tally.wins + tally.draws + tally.losses) % 10 == 0) print_score(tally);
        }
        for (int i = 0; i < 2; i++)
            if (running[i]) {
                send_text(engines[i], "quit\n");
                wait_exit(engines[i], setup_timeout_ms);
            }
    };
    std::vector<std::thread> slots;
    for (int i = 0; i < s.concurrency; i++) slots.emplace_back(slot);
    for (std::thread& t : slots) t.join();
    print_score(tally);
    if (tally.pgn) std::fclose(tally.pgn);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse_settings(argc, argv, settings)) {
        std::fprintf(stderr, "usage: kastelo-referee [--games N] [--threads T] [--time MS] [--inc MS] [--hash MB] "
                             "[--overhead MS]\n       kastelo-referee --first CMD --second CMD [--games N] "
                             "[--concurrency C] [--opening-plies P] [--seed S] [--pgn FILE] [--chess960] "
                             "[clock options]\n");
        return 2;
    }
    init_board_tables();
    return settings.match() ? match_games(settings) : self_play_games(settings);
}
