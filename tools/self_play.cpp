// Self-play data for training the network: games of the engine against itself at a fixed number of
// nodes per move, from the start position (or, for a share of the games, a Chess960 start) plus a few
// random plies, each position recorded with the search's score and the game's result.
//   kastelo-self-play --out FILE --positions N [--threads T] [--nodes N] [--chess960 PERCENT] [--engine PATH]
//                     [--seed S]
// Appends to FILE and counts what it already holds, so an interrupted run resumes where it stopped.
// Each worker is a process of its own that runs the engine's search in place of the engine at PATH
// (default KASTELO_ENGINE): the same search as that engine's "position startpos moves ..." and
// "go nodes N" at Threads 1 and Hash 16 (UCI_Chess960 for the Chess960 games), with "ucinewgame"
// before each game, without the text
// protocol. Before the workers start, a few games are played both ways, here and through the engine
// at PATH over UCI; when any record differs (another build, another network), the workers drive the
// engine at PATH over UCI instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "board/legality.h"
#include "board/move_text.h"
#include "board/position.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "common/options.h"
#include "common/output.h"
#include "search/clock.h"
#include "search/control.h"
#include "search/info.h"
#include "search/memory.h"
#include "search/search_thread.h"
#include "search/think.h"
#include "tablebase/index.h"
#include "tablebase/registry.h"
#include "tools/support/chess960_starts.h"
#include "tools/support/engine_process.h"
#include "tools/training/game_records.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace {

struct Settings {
    std::string out;
    std::string engine;
    int64_t positions = 0;
    int threads = 1;
    int nodes = 5000;   // a soft limit per move, as is common for such data
    int chess960_percent = 0;  // share of the games from a Chess960 start, any of the 960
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
constexpr int engine_hash_mb = 16;           // small: a game at a few thousand nodes a move fills little
constexpr int check_games = 3;               // games played both ways before the workers start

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
        else if (!std::strcmp(argv[i], "--chess960")) s.chess960_percent = std::atoi(value);
        else if (!std::strcmp(argv[i], "--seed")) s.seed = std::strtoull(value, nullptr, 10);
        else return false;
    }
    return argc % 2 == 1 && !s.out.empty() && !s.engine.empty() && s.positions > 0 && s.threads > 0;
}

struct Search {
    std::string best;
    int score = 0;   // side to move's view; mates as +-record_mate_score
};

// The score of the search's last "info" line as a record stores it.
int record_score(bool is_mate, int value) {
    if (is_mate) return value > 0 ? record_mate_score : -record_mate_score;
    return std::max(-record_mate_score + 1, std::min(int(record_mate_score) - 1, value));
}

// Who searches a game's positions: the engine process over UCI, or, without one, this process.
struct Player {
    EngineProcess* engine = nullptr;
};

uint64_t large_page_size = 0;  // of this process's search memory

// The search of this process for "position fen START moves MOVES" and "go nodes N", as the engine
// performs them, with think() on the caller's thread (a search thread). Its "info" and "bestmove"
// lines go to this process's standard output.
bool search_here(int start, const std::string& moves, int nodes, Search& result) {
    ThreadData* td = thread_data;
    int32_t game_moves = set_position(&td->board, start_fen(start).c_str(), moves.c_str(), start != standard_start);
    const std::string go = "go nodes " + std::to_string(nodes);
    if (!prepare_go(go.c_str(), &game_moves, &large_page_size)) return false;
    sem_wait(&search_sem);
    think();
    // One thread: its record is the one think() reports, with the final "info" line's score.
    const PrintedScore score = printed_score(td->root_scores[0], root_tb_score);
    result.score = record_score(score.is_mate, score.value);
    result.best = move_to_uci(td->root_moves[0].move, *td->board.current_pos).text;
    return true;
}

bool search_over_uci(EngineProcess& engine, int start, const std::string& moves, int nodes, Search& result) {
    const std::string position = start == standard_start ? "startpos" : "fen " + start_fen(start);
    send_text(engine, "position " + position + " moves " + moves + "\ngo nodes " + std::to_string(nodes) + "\n");
    std::string line;
    while (read_line(engine, line, answer_timeout_ms)) {
        size_t at = line.find(" score ");
        if (line.rfind("info ", 0) == 0 && at != std::string::npos) {
            char kind[8] = "";
            int value = 0;
            if (std::sscanf(line.c_str() + at, " score %7s %d", kind, &value) == 2)
                result.score = record_score(std::strcmp(kind, "cp") != 0, value);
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

bool search_position(Player& player, int start, const std::string& moves, int nodes, Search& result) {
    return player.engine ? search_over_uci(*player.engine, start, moves, nodes, result)
                         : search_here(start, moves, nodes, result);
}

// Each game starts from cleared search memory, so that its record depends on its opening alone.
void new_game(Player& player, int start) {
    if (player.engine) {
        send_text(*player.engine, std::string("setoption name UCI_Chess960 value ") +
                                      (start == standard_start ? "false" : "true") + "\nucinewgame\n");
        return;
    }
    init_search_memory(&large_page_size);
}

std::string moves_text(const GameRecord& game) {
    std::string text;
    for (uint16_t m : game.opening) text += decode_move_text(m) + " ";
    for (uint16_t m : game.moves) text += decode_move_text(m) + " ";
    return text;
}

// A start (the usual one, or a Chess960 one for chess960_percent of the games), then random legal
// plies; false when they end the game.
bool random_opening(Board* board, std::mt19937_64& rng, int chess960_percent, GameRecord& game) {
    game.start = int(rng() % 100) < chess960_percent ? int(rng() % chess960_start_count) : standard_start;
    start_board(board, game.start);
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

// Plays one game from the game's opening; false when the search failed.
bool play_out(Player& player, Board* board, int nodes, GameRecord& game) {
    new_game(player, game.start);
    std::map<uint64_t, int> seen;
    int white_wins_run = 0, black_wins_run = 0, quiet_run = 0;
    bool white_to_move = game.opening.size() % 2 == 0;
    for (int ply = 0;; ply++) {
        Search s;
        if (!search_position(player, game.start, moves_text(game), nodes, s)) return false;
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

// Plays one game; false when the search failed. The game is left empty when its opening was dropped.
bool play_game(Player& player, Board* board, std::mt19937_64& rng, const Settings& s, GameRecord& game) {
    game = GameRecord();
    if (!random_opening(board, rng, s.chess960_percent, game)) {
        game.opening.clear();
        return true;
    }
    return play_out(player, board, s.nodes, game);
}

bool start_engine_at(EngineProcess& engine, const std::string& path) {
    if (!start_command(engine, {path})) return false;
    send_text(engine, "uci\nsetoption name Threads value 1\nsetoption name Hash value " +
                          std::to_string(engine_hash_mb) + "\nisready\n");
    std::string line;
    while (read_line(engine, line, answer_timeout_ms))
        if (line == "readyok") return true;
    return false;
}

void stop_engine(EngineProcess& engine) {
    send_text(engine, "quit\n");
    wait_exit(engine, answer_timeout_ms);
}

// The engine's start-up, as its main() does it, with the options the engine gets over UCI; this
// process's search output is not read.
void start_search_here() {
    set_option_defaults();
    options.threads = 1;
    options.hash_mb = engine_hash_mb;
    output_lock = 0;
    sem_init(&search_sem, 0, 1);
    init_lmr_table();
    tb_fill_index_tables();
    tb_largest = tb_init("<empty>");
    init_network();
}

bool same_record(const GameRecord& a, const GameRecord& b) {
    return a.result == b.result && a.opening == b.opening && a.moves == b.moves && a.scores == b.scores;
}

// Sends this process's standard output to /dev/null, where the search's own "info" and
// "bestmove" lines go unread; returns the descriptor to restore it with.
int silence_output() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_device = open("/dev/null", O_WRONLY);
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
    return saved;
}

void restore_output(int saved) {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// Runs a routine on a thread with a search thread's stack and waits for it.
template <typename Routine>
void run_on_search_thread(Routine& routine) {
    pthread_t thread;
    auto start = [](void* argument) -> void* {
        (*static_cast<Routine*>(argument))();
        return nullptr;
    };
    if (create_search_thread(&thread, start, &routine) != 0) std::abort();
    pthread_join(thread, nullptr);
}

// The first games from the seed's openings both ways: true when each record here equals the
// engine's over UCI.
bool searches_match_engine(const Settings& s) {
    EngineProcess engine;
    if (!start_engine_at(engine, s.engine)) return false;
    Player over_uci{&engine}, here{};
    std::mt19937_64 rng(s.seed);
    bool same = true;
    int compared = 0, plies = 0;
    auto compare = [&] {
        static Board board;
        for (int i = 0; i < check_games && same; i++) {
            GameRecord uci_game, own_game;
            if (!random_opening(&board, rng, s.chess960_percent, uci_game)) continue;
            own_game = uci_game;
            if (!play_out(over_uci, &board, s.nodes, uci_game)) same = false;
            start_board(&board, own_game.start);
            for (uint16_t code : own_game.opening) play_recorded_move(&board, code);
            if (!play_out(here, &board, s.nodes, own_game)) same = false;
            same = same && same_record(uci_game, own_game);
            compared++;
            plies += int(uci_game.moves.size());
        }
    };
    const int output = silence_output();
    run_on_search_thread(compare);
    restore_output(output);
    stop_engine(engine);
    std::printf("check: %d games (%d plies) %s the engine's over UCI\n", compared, plies,
                same ? "searched here match" : "searched here differ from");
    std::fflush(stdout);
    return same;
}

// Worker processes send whole records to the main process: per game a header, then the record.
struct RecordHeader {
    uint32_t bytes;
    uint32_t positions;
};

// Moves size bytes with read or write, which may move fewer at a time; false when one moves none.
template <typename Data>
bool move_all(ssize_t (*step)(int, Data*, size_t), int fd, Data* data, size_t size) {
    auto* p = static_cast<std::conditional_t<std::is_const_v<Data>, const char, char>*>(data);
    while (size > 0) {
        ssize_t n = step(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool write_all(int fd, const void* data, size_t size) { return move_all<const void>(write, fd, data, size); }
bool read_all_bytes(int fd, void* data, size_t size) { return move_all<void>(read, fd, data, size); }

// A worker process: games until the main process stops reading. Exits 0 then, 1 when the search
// failed.
[[noreturn]] void worker(const Settings& s, int index, int to_main, bool over_uci) {
    silence_output();
    signal(SIGPIPE, SIG_IGN);
    EngineProcess engine;
    if (over_uci && !start_engine_at(engine, s.engine)) _exit(1);
    Player player{over_uci ? &engine : nullptr};
    int status = 0;
    auto play = [&] {
        static Board board;  // the worker's own, for its games' rules
        std::mt19937_64 rng(s.seed * 1000003 + uint64_t(index) * 7919 + uint64_t(now_ms()));
        GameRecord game;
        for (;;) {
            if (!play_game(player, &board, rng, s, game)) {
                std::fprintf(stderr, "worker %d: the search failed\n", index);
                status = 1;
                return;
            }
            if (game.opening.empty()) continue;
            std::string bytes;
            if (!append_record(bytes, game)) {
                std::fprintf(stderr, "worker %d: a game with a move that is not legal\n", index);
                status = 1;
                return;
            }
            RecordHeader header{uint32_t(bytes.size()), uint32_t(game.moves.size())};
            if (!write_all(to_main, &header, sizeof header) || !write_all(to_main, bytes.data(), bytes.size())) return;
        }
    };
    run_on_search_thread(play);
    if (over_uci) stop_engine(engine);
    _exit(status);
}

struct WorkerProcess {
    int pid = -1;
    int from_worker = -1;
};

bool start_worker(const Settings& s, int index, bool over_uci, WorkerProcess& w) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(nullptr);
    w.pid = fork();
    if (w.pid < 0) return false;
    if (w.pid == 0) {
        close(fds[0]);
        worker(s, index, fds[1], over_uci);
    }
    close(fds[1]);
    w.from_worker = fds[0];
    return true;
}

// Output of the main process: whole records appended as they come.
struct Output {
    FILE* file = nullptr;
    int64_t positions = 0;
    int64_t games = 0;
};

// Reads one record from a worker and appends it; false when the worker ended.
bool take_record(int from_worker, Output& out) {
    RecordHeader header;
    if (!read_all_bytes(from_worker, &header, sizeof header)) return false;
    std::string bytes(header.bytes, '\0');
    if (!read_all_bytes(from_worker, bytes.data(), bytes.size())) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out.file);
    std::fflush(out.file);
    out.positions += header.positions;
    out.games++;
    return true;
}

// Collects records until the file holds enough positions; false when a worker failed.
bool collect(const Settings& s, std::vector<WorkerProcess>& workers, Output& out) {
    const int64_t at_start = out.positions, start_ms = now_ms();
    int64_t next_progress_ms = start_ms + progress_seconds * 1000;
    std::vector<pollfd> fds;
    for (const WorkerProcess& w : workers) fds.push_back({w.from_worker, POLLIN, 0});
    while (out.positions < s.positions) {
        if (poll(fds.data(), fds.size(), 1000) < 0) return false;
        for (pollfd& p : fds)
            if (p.revents && out.positions < s.positions && !take_record(p.fd, out)) return false;
        if (now_ms() < next_progress_ms) continue;
        next_progress_ms += progress_seconds * 1000;
        double seconds = double(now_ms() - start_ms) / 1000;
        double rate = double(out.positions - at_start) / seconds;
        double left = rate > 0 ? double(s.positions - out.positions) / rate : 0;
        std::printf("positions %lld  games %lld  %.0f positions/s  %.1f M/hour  time left %.0f min\n",
                    (long long)out.positions, (long long)out.games, rate, rate * 3600 / 1e6, left / 60);
        std::fflush(stdout);
    }
    return true;
}

// Closing a worker's pipe ends it at its next record; true when every worker ended well.
bool stop_workers(std::vector<WorkerProcess>& workers) {
    bool clean = true;
    for (WorkerProcess& w : workers) close(w.from_worker);
    for (WorkerProcess& w : workers) {
        if (w.pid <= 0) continue;
        int status = 0;
        if (waitpid(w.pid, &status, 0) != w.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) clean = false;
    }
    return clean;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse_settings(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: kastelo-self-play --out FILE --positions N [--threads T] [--nodes N] [--chess960 PERCENT] "
                     "[--engine PATH] [--seed S]\n");
        return 2;
    }
    init_board_tables();
    Output out;
    std::vector<GameRecord> games;
    uint64_t complete = 0;
    bool compact = false;
    if (read_records(s.out, games, &complete, &compact)) {
        if (complete > 0 && !compact) {
            std::fprintf(stderr, "%s holds records of the first layout: new records go to a new file\n", s.out.c_str());
            return 1;
        }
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
    if (complete == 0) std::fwrite(record_file_magic, 1, sizeof record_file_magic, out.file);
    bool ok = true;
    if (out.positions < s.positions) {
        start_search_here();
        const bool over_uci = !searches_match_engine(s);
        if (over_uci) std::printf("the workers drive the engine at %s over UCI\n", s.engine.c_str());
        std::vector<WorkerProcess> workers(size_t(s.threads));
        for (int i = 0; i < s.threads && ok; i++) ok = start_worker(s, i, over_uci, workers[size_t(i)]);
        ok = ok && collect(s, workers, out);
        ok = stop_workers(workers) && ok;
    }
    std::fclose(out.file);
    std::printf("done: %lld positions in %lld games\n", (long long)out.positions, (long long)out.games);
    return ok ? 0 : 1;
}
