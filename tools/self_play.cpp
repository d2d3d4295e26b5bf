// Self-play data for training the network: games of the engine against itself at a fixed number of
// nodes per move, from the start position plus a few random plies, each position recorded with the
// search's score and the game's result.
//   kastelo-self-play --out FILE --positions N [--threads T] [--nodes N] [--engine PATH] [--seed S]
// Appends to FILE and counts what it already holds, so an interrupted run resumes where it stopped.
// Each worker thread drives its own engine process over UCI (PATH, default KASTELO_ENGINE).
#include <unistd.h>

#include <atomic>
#include <chrono>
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
#include "board/position.h"
#include "board/tables.h"
#include "search/clock.h"
#include "tools/support/engine_process.h"
#include "tools/training/game_records.h"

namespace {

struct Settings {
    std::string out;
    std::string engine;
    int64_t positions = 0;
    int threads = 1;
    int nodes = 5000;   // a soft limit per move, as is common for such data
    uint64_t seed = 1;
};

constexpr int random_plies_min = 8;          // plus 0 or 1, so that both sides start games
constexpr int opening_score_limit = 1000;    // openings scored beyond this are dropped
constexpr int decisive_score = 1000;         // adjudication: a win once the score stays beyond this
constexpr int decisive_plies = 8;            //   for this many plies in a row
constexpr int quiet_score = 10;              // adjudication: a draw once the score stays within this
constexpr int quiet_plies = 16;              //   for this many plies in a row
constexpr int quiet_from_ply = 80;           //   from this ply on
constexpr int max_plies = 400;               // a draw beyond this
constexpr int answer_timeout_ms = 60000;
constexpr int progress_seconds = 10;

bool parse_settings(int argc, char** argv, Settings& s) {
    const char* engine = std::getenv("KASTELO_ENGINE");
    if (engine) s.engine = engine;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (!std::strcmp(argv[i], "--out")) s.out = value;
        else if (!std::strcmp(argv[i], "--engine")) s.engine = value;
        else if (!std::strcmp(argv[i], "--positions")) s.positions = std::atoll(value);
        else if (!std::strcmp(argv[i], "--threads")) s.threads = std::atoi(value);
        else if (!std::strcmp(argv[i], "--nodes")) s.nodes = std::atoi(value);
        else if (!std::strcmp(argv[i], "--seed")) s.seed = std::strtoull(value, nullptr, 10);
        else return false;
    }
    return argc % 2 == 1 && !s.out.empty() && !s.engine.empty() && s.positions > 0 && s.threads > 0;
}

// Output shared by the workers: whole records are appended under the lock.
struct Output {
    std::mutex lock;
    FILE* file = nullptr;
    std::atomic<int64_t> positions{0};
    std::atomic<int64_t> games{0};
    std::atomic<bool> failed{false};
};

struct Search {
    std::string best;
    int score = 0;   // side to move's view; mates as +-record_mate_score
};

bool search_position(EngineProcess& engine, const std::string& moves, int nodes, Search& result) {
    send_text(engine, "position startpos moves " + moves + "\ngo nodes " + std::to_string(nodes) + "\n");
    std::string line;
    while (read_line(engine, line, answer_timeout_ms)) {
        size_t at = line.find(" score ");
        if (line.rfind("info ", 0) == 0 && at != std::string::npos) {
            char kind[8] = "";
            int value = 0;
            if (std::sscanf(line.c_str() + at, " score %7s %d", kind, &value) == 2) {
                if (!std::strcmp(kind, "cp")) result.score = std::max(-record_mate_score + 1, std::min(int(record_mate_score) - 1, value));
                else result.score = value > 0 ? record_mate_score : -record_mate_score;
            }
        }
        if (line.rfind("bestmove ", 0) == 0) {
            char best[16] = "";
            std::sscanf(line.c_str(), "bestmove %15s", best);
            result.best = best;
            return true;
        }
    }
    return false;
}

std::string moves_text(const GameRecord& game) {
    std::string text;
    for (uint16_t m : game.opening) text += decode_move_text(m) + " ";
    for (uint16_t m : game.moves) text += decode_move_text(m) + " ";
    return text;
}

// Random legal plies from the start position; false when they end the game.
bool random_opening(Board* board, std::mt19937_64& rng, GameRecord& game) {
    start_board(board);
    int plies = random_plies_min + int(rng() % 2);
    for (int i = 0; i < plies; i++) {
        MoveEntry list[kMaxMoves];
        MoveEntry* end = gen_legal_moves(*board->current_pos, list);
        if (end == list) return false;
        Move m = list[rng() % uint64_t(end - list)].move;
        uint16_t code = encode_move_text(move_to_uci(m, *board->current_pos).text);
        game.opening.push_back(code);
        play_recorded_move(board, code);
    }
    MoveEntry list[kMaxMoves];
    return gen_legal_moves(*board->current_pos, list) != list;
}

// Result by the rules after the last move (for white), or 2 while the game goes on.
constexpr int game_goes_on = 2;

int rules_result(const Position& pos, std::map<uint64_t, int>& seen, int mover_sign) {
    MoveEntry list[kMaxMoves];
    if (gen_legal_moves(pos, list) == list) return in_check(pos) ? mover_sign : 0;
    if (pos.rule50 == 0) seen.clear();
    if (++seen[pos.key] >= 3 || pos.rule50 >= 100 || insufficient_material(pos)) return 0;
    return game_goes_on;
}

// Plays one game; false when the engine failed. The game is left empty when its opening was dropped.
bool play_game(EngineProcess& engine, Board* board, std::mt19937_64& rng, int nodes, GameRecord& game) {
    game = GameRecord();
    if (!random_opening(board, rng, game)) {
        game.opening.clear();
        return true;
    }
    // No "ucinewgame" between games: it clears the whole search memory, which costs more than a
    // game's searches at this node count, and the openings differ anyway.
    std::map<uint64_t, int> seen;
    int white_wins_run = 0, black_wins_run = 0, quiet_run = 0;
    bool white_to_move = game.opening.size() % 2 == 0;
    for (int ply = 0;; ply++) {
        Search s;
        if (!search_position(engine, moves_text(game), nodes, s)) return false;
        if (ply == 0 && std::abs(s.score) > opening_score_limit) {
            game.opening.clear();
            return true;
        }
        uint16_t code = encode_move_text(s.best);
        if (!play_recorded_move(board, code)) return false;
        game.moves.push_back(code);
        game.scores.push_back(int16_t(s.score));
        int white_score = white_to_move ? s.score : -s.score;
        int mover_sign = white_to_move ? 1 : -1;
        white_to_move = !white_to_move;
        int result = rules_result(*board->current_pos, seen, mover_sign);
        if (result != game_goes_on) {
            game.result = result;
            return true;
        }
        white_wins_run = white_score >= decisive_score ? white_wins_run + 1 : 0;
        black_wins_run = white_score <= -decisive_score ? black_wins_run + 1 : 0;
        quiet_run = std::abs(white_score) <= quiet_score && ply >= quiet_from_ply ? quiet_run + 1 : 0;
        if (white_wins_run >= decisive_plies || black_wins_run >= decisive_plies) {
            game.result = white_wins_run ? 1 : -1;
            return true;
        }
        if (quiet_run >= quiet_plies || ply >= max_plies) {
            game.result = 0;
            return true;
        }
    }
}

bool start(EngineProcess& engine, const std::string& path) {
    if (!start_command(engine, {path})) return false;
    send_text(engine, "uci\nsetoption name Threads value 1\nsetoption name Hash value 16\nisready\n");
    std::string line;
    while (read_line(engine, line, answer_timeout_ms))
        if (line == "readyok") return true;
    return false;
}

void worker(const Settings& s, int index, Output& out) {
    EngineProcess engine;
    if (!start(engine, s.engine)) {
        out.failed = true;
        return;
    }
    static thread_local Board own_board;   // the worker's own, for its games' rules
    Board* board = &own_board;
    std::mt19937_64 rng(s.seed * 1000003 + uint64_t(index) * 7919 + uint64_t(now_ms()));
    GameRecord game;
    while (!out.failed && out.positions < s.positions) {
        if (!play_game(engine, board, rng, s.nodes, game)) {
            std::fprintf(stderr, "worker %d: the engine failed\n", index);
            out.failed = true;
            break;
        }
        if (game.opening.empty()) continue;
        std::string bytes;
        append_record(bytes, game);
        std::lock_guard<std::mutex> hold(out.lock);
        std::fwrite(bytes.data(), 1, bytes.size(), out.file);
        std::fflush(out.file);
        out.positions += int64_t(game.moves.size());
        out.games++;
    }
    send_text(engine, "quit\n");
    wait_exit(engine, answer_timeout_ms);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse_settings(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: kastelo-self-play --out FILE --positions N [--threads T] [--nodes N] [--engine PATH] "
                     "[--seed S]\n");
        return 2;
    }
    init_board_tables();
    Output out;
    std::vector<GameRecord> games;
    uint64_t complete = 0;
    if (read_records(s.out, games, &complete)) {
        // Resume: drop a record cut off by an interrupted run, keep the rest.
        if (truncate(s.out.c_str(), off_t(complete)) != 0) return 1;
        for (const GameRecord& g : games) out.positions += int64_t(g.moves.size());
        out.games = int64_t(games.size());
    }
    out.file = std::fopen(s.out.c_str(), "ab");
    if (!out.file) {
        std::fprintf(stderr, "cannot write %s\n", s.out.c_str());
        return 1;
    }
    const int64_t at_start = out.positions, start_ms = now_ms();
    std::vector<std::thread> workers;
    for (int i = 0; i < s.threads; i++) workers.emplace_back(worker, std::cref(s), i, std::ref(out));
    for (int64_t tick = 1; out.positions < s.positions && !out.failed; tick++) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (tick % progress_seconds != 0) continue;
        double seconds = double(now_ms() - start_ms) / 1000;
        double rate = double(out.positions - at_start) / seconds;
        double left = rate > 0 ? double(s.positions - out.positions) / rate : 0;
        std::printf("positions %lld  games %lld  %.0f positions/s  %.1f M/hour  time left %.0f min\n",
                    (long long)out.positions, (long long)out.games, rate, rate * 3600 / 1e6, left / 60);
        std::fflush(stdout);
    }
    for (std::thread& t : workers) t.join();
    std::fclose(out.file);
    std::printf("done: %lld positions in %lld games\n", (long long)out.positions, (long long)out.games);
    return out.failed ? 1 : 0;
}
