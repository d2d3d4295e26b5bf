// Plays complete games between two engine processes over UCI and checks every answer with the
// engine's own board code: each best move and ponder move is legal, each search answers within
// its clock, and each game ends by mate, stalemate, repetition, the 50-move rule or material.
//   kastelo-referee [--games N] [--threads T] [--time MS] [--inc MS] [--hash MB] [--overhead MS]
// --overhead sets the engines' MoveOverhead: the margin they keep on a busy or slow machine.
// The engine is KASTELO_ENGINE (run through KASTELO_RUNNER when set). Exit status 0 when every
// game was played out correctly.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "search/clock.h"
#include "tests/support/engine_process.h"

namespace {

constexpr int answer_grace_ms = 1000;     // pipe, scheduling and start-up slack beyond the clock
constexpr int setup_timeout_ms = 60000;
constexpr int max_game_plies = 2000;      // far beyond any game the rules let continue
constexpr int fifty_move_plies = 100;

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
};

struct Game {
    std::string moves;  // UCI moves from the start position, blank-separated
    int plies = 0;
    std::map<uint64_t, int> seen;  // positions since the last capture or pawn move
};

bool parse_settings(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        long long value = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--games")) s.games = int(value);
        else if (!std::strcmp(argv[i], "--threads")) s.threads = int(value);
        else if (!std::strcmp(argv[i], "--time")) s.time_ms = value;
        else if (!std::strcmp(argv[i], "--inc")) s.inc_ms = value;
        else if (!std::strcmp(argv[i], "--hash")) s.hash_mb = int(value);
        else if (!std::strcmp(argv[i], "--overhead")) s.overhead_ms = int(value);
        else return false;
    }
    return (argc % 2) == 1;
}

Board board;

// The position after the game's moves.
const Position& play_out(const Game& game) {
    set_position(&board, kStartFen, game.moves.empty() ? nullptr : game.moves.c_str(), false);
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

bool has_legal_move() {
    MoveEntry list[kMaxMoves];
    return gen_legal_moves(*board.current_pos, list) != list;
}

bool insufficient_material(const Position& pos) {
    if (pos.pawns | pos.rooks | pos.queens) return false;
    const uint64_t light = 0x55AA55AA55AA55AAull;
    int minors = popcount(pos.knights | pos.bishops);
    bool bishops_one_colour = !pos.knights && (!(pos.bishops & light) || !(pos.bishops & ~light));
    return minors <= 1 || bishops_one_colour;
}

// How the game stands after its last move: empty while it goes on.
std::string game_end(Game& game) {
    const Position& pos = play_out(game);
    if (!has_legal_move()) return (pos.flags & kFlagInCheck) ? "checkmate" : "stalemate";
    if (pos.rule50 == 0) game.seen.clear();
    if (++game.seen[pos.key] >= 3) return "threefold repetition";
    if (pos.rule50 >= fifty_move_plies) return "50-move rule";
    if (insufficient_material(pos)) return "insufficient material";
    return "";
}

bool start(EngineProcess& engine, const Settings& s) {
    if (!start_engine(engine, {})) return false;
    send_text(engine, "uci\nsetoption name Threads value " + std::to_string(s.threads) +
                          "\nsetoption name Hash value " + std::to_string(s.hash_mb) +
                          "\nsetoption name MoveOverhead value " + std::to_string(s.overhead_ms) + "\nisready\n");
    std::string line;
    while (read_line(engine, line, setup_timeout_ms))
        if (line == "readyok") return true;
    return false;
}

struct Answer {
    std::string best;
    std::string ponder;
    int64_t elapsed_ms;
};

bool ask_move(EngineProcess& engine, const Game& game, int64_t clocks[2], int64_t inc_ms, Answer& answer) {
    std::string go = "position startpos" + (game.moves.empty() ? "" : " moves " + game.moves) + "\ngo wtime " +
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

// Plays one game; returns false, after printing why, on any fault.
bool play_game(EngineProcess engines[2], int number, const Settings& s) {
    Game game;
    game.moves = openings[number % (sizeof openings / sizeof openings[0])];
    if (!game.moves.empty()) game.plies = 1 + int(std::count(game.moves.begin(), game.moves.end(), ' '));
    for (EngineProcess* e = engines; e < engines + 2; e++) send_text(*e, "ucinewgame\n");
    int64_t clocks[2] = {s.time_ms, s.time_ms};
    int white_engine = number % 2;
    std::string result;
    while ((result = game_end(game)).empty()) {
        if (game.plies >= max_game_plies) {
            std::printf("game %d: no end after %d plies\n", number, game.plies);
            return false;
        }
        int mover = game.plies % 2;
        EngineProcess& engine = engines[mover == 0 ? white_engine : 1 - white_engine];
        Answer answer;
        if (!ask_move(engine, game, clocks, s.inc_ms, answer)) {
            std::printf("game %d: no bestmove at ply %d (moves %s)\n", number, game.plies, game.moves.c_str());
            return false;
        }
        if (answer.elapsed_ms > clocks[mover]) {
            std::printf("game %d: ply %d took %lld ms with %lld ms on the clock\n", number, game.plies,
                        (long long)answer.elapsed_ms, (long long)clocks[mover]);
            return false;
        }
        clocks[mover] += s.inc_ms - answer.elapsed_ms;
        play_out(game);
        if (!legal_move_named(answer.best)) {
            std::printf("game %d: illegal bestmove %s at ply %d (moves %s)\n", number, answer.best.c_str(),
                        game.plies, game.moves.c_str());
            return false;
        }
        game.moves += (game.moves.empty() ? "" : " ") + answer.best;
        game.plies++;
        play_out(game);
        if (!answer.ponder.empty() && !legal_move_named(answer.ponder)) {
            std::printf("game %d: illegal ponder move %s after %s\n", number, answer.ponder.c_str(),
                        answer.best.c_str());
            return false;
        }
    }
    std::printf("game %d: %s after %d plies\n", number, result.c_str(), game.plies);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse_settings(argc, argv, settings)) {
        std::fprintf(stderr, "usage: kastelo-referee [--games N] [--threads T] [--time MS] [--inc MS] [--hash MB] [--overhead MS]\n");
        return 2;
    }
    init_board_tables();

    EngineProcess engines[2];
    for (EngineProcess& engine : engines) {
        if (!start(engine, settings)) {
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
