// kastelo-bench-network [GAMES]
// Prints the start-up time of the network (unpacking the packed first layer) and evaluations
// per second: along random playouts with one evaluation per ply, from scratch at every
// position of the same playouts, and the output layer alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/perft.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "network/evaluate.h"
#include "network/output.h"
#include "network/weights.h"

namespace {

// One line of play with its accumulators.
struct Line {
    // Entry n of net.acc_stack belongs to the position n plies into the line; replay keeps the two
    // in step.
    NetworkState net;
    Board board;
};

using Clock = std::chrono::steady_clock;

// Replay marks entry ply + 1 after each move, so a full game uses accumulator entries 0 to 160,
// and the stack needs room for 161.
constexpr int plies_per_game = 160;
constexpr int warm_unpacks = 5;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Xorshift generator with a multiplied output. The state must not be zero, because zero would stay
// zero for good.
uint64_t next_random(uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
}

// One random legal game from the start position, as a list of moves: pseudo-legal moves are
// drawn until one is legal.
std::vector<Move> random_game(Line* td, uint64_t& state) {
    set_position(&td->board, kStartFen, nullptr, false);
    std::vector<Move> game;
    for (int ply = 0; ply < plies_per_game; ply++) {
        const Position& pos = *td->board.current_pos;
        MoveEntry list[kMaxMoves];
        // gen_all_moves returns the end of the list it wrote, so the difference is the number of
        // moves.
        int count = int(gen_all_moves(pos, list) - list);
        Move move = kNoMove;
        // Draws may repeat, hence the limit: 30 pseudo-legal moves give at most 120 tries. With an
        // empty list the loop does not run, so the remainder is never taken by zero.
        for (int tries = 0; tries < 4 * count && move == kNoMove; tries++) {
            Move candidate = list[next_random(state) % count].move;
            if (move_is_legal(pos, candidate)) move = candidate;
        }
        if (move == kNoMove) break;   // mate, stalemate, or no legal move found quickly
        // Comes before the move is played and stored, so that the replays use the same move value
        // as this game.
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(pos, move);
        do_move(&td->board, move, nullptr);
        game.push_back(move);
    }
    return game;
}

// Replays the games, calling evaluate at each ply (incrementally, or from scratch); returns
// milliseconds and the number of evaluations.
double replay(Line* td, const std::vector<std::vector<Move>>& games, bool evaluate_each, bool scratch,
              long* evaluations, int64_t* checksum) {
    Clock::time_point start = Clock::now();
    for (const auto& game : games) {
        set_position(&td->board, kStartFen, nullptr, false);
        // The entry still holds the end state of earlier work; clearing the mark keeps it from
        // being taken for this game's start position.
        td->net.acc_stack[0].computed = 0;
        // Runs one step past the last move, so that the final position is evaluated too: 160 moves
        // give 161 evaluations.
        for (size_t ply = 0; ply <= game.size(); ply++) {
            if (evaluate_each) {
                // The comma operator builds this ply's accumulators before network_score reads
                // them.
                if (scratch) td->net.acc_stack[ply].computed = 0, td->net.acc_stack[0].computed = 0;
                *checksum += scratch ? (build_accumulators(td->board.current_pos, &td->net.acc_stack[ply]),
                                        network_score(&td->net.acc_stack[ply], td->board.current_pos->occupied))
                                     : evaluate(&td->net, td->board.current_pos, int32_t(ply));
                ++*evaluations;
            }
            if (ply == game.size()) break;
            do_move(&td->board, game[ply], &td->net.acc_stack[ply]);
            // An earlier game or replay may have left this entry marked as computed for another
            // position.
            td->net.acc_stack[ply + 1].computed = 0;
        }
    }
    return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    int games_count = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::printf("build %s\n", KASTELO_BUILD_TAG);

    Clock::time_point start = Clock::now();
    init_network();
    double first = ms_since(start);
    // Larger than any real time, so the first warm run replaces it; the minimum then leaves out
    // runs slowed by other activity.
    double best = 1e9;
    for (int i = 0; i < warm_unpacks; i++) {
        start = Clock::now();
        init_network();
        double t = ms_since(start);
        best = t < best ? t : best;
    }
    std::printf("init_network: first %.1f ms (with first touch of the 60 MiB rows), warm best of %d %.1f ms\n",
                first, warm_unpacks, best);

    init_board_tables();
    // Static storage keeps the accumulator stack and the board off the thread's stack.
    static Line line;
    clear_refresh_cache(&line.net);
    Line* td = &line;
    // A fixed seed gives the same games on every run with the same GAMES, so rates can be compared
    // between builds.
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::vector<std::vector<Move>> games;
    // All games are drawn before any replay, which keeps move generation and legality tests out of
    // the timings.
    for (int g = 0; g < games_count; g++) games.push_back(random_game(td, state));

    long moves_only = 0, incremental = 0, scratch = 0;
    int64_t checksum = 0;
    double base_ms = replay(td, games, false, false, &moves_only, &checksum);
    double incremental_ms = replay(td, games, true, false, &incremental, &checksum);
    double scratch_ms = replay(td, games, true, true, &scratch, &checksum);
    // Takes off the time of the moves alone: 300000 evaluations in 350 ms with a base of 50 ms
    // give 300000 / 0.3 s, or 1000000 per second.
    auto rate = [&](long n, double ms) { return n / ((ms - base_ms) / 1000.0); };
    std::printf("playouts: %d games, %ld positions, moves alone %.1f ms\n", games_count, incremental, base_ms);
    std::printf("evaluate along the playouts (one per ply): %.0f evaluations/s\n", rate(incremental, incremental_ms));
    std::printf("build from scratch and score:             %.0f evaluations/s\n", rate(scratch, scratch_ms));

    // One quiet move replayed over and over: the update with its rows in cache.
    constexpr int update_rounds = 1000000;
    set_position(&td->board, kStartFen, "e2e4 e7e5 g1f3", false);
    td->net.acc_stack[0].computed = 0;
    // Fills entry 0 before the move is made, while current_pos is still the position it belongs
    // to. The loop below clears only entry 1, so each round repeats the step from entry 0.
    checksum += evaluate(&td->net, td->board.current_pos, 0);
    const char* rest;
    do_move(&td->board, find_legal_move(*td->board.current_pos, move_from_uci(*td->board.current_pos, "b8c6", &rest)),
            &td->net.acc_stack[0]);
    start = Clock::now();
    for (int i = 0; i < update_rounds; i++) {
        td->net.acc_stack[1].computed = 0;
        checksum += evaluate(&td->net, td->board.current_pos, 1);
    }
    std::printf("one move's update and score, rows in cache: %.0f evaluations/s\n",
                update_rounds / (ms_since(start) / 1000.0));

    const AccumulatorRecord& record = td->net.acc_stack[0];
    constexpr int output_rounds = 2000000;
    start = Clock::now();
    // The last argument cycles through 0 to 7, so round 9 passes 1. Adding each result to the
    // checksum, which is printed at the end, keeps the compiler from dropping the calls.
    for (int i = 0; i < output_rounds; i++) checksum += output_sum(record.acc[0], record.acc[1], i & 7);
    std::printf("output layer alone:                       %.0f evaluations/s\n",
                output_rounds / (ms_since(start) / 1000.0));
    std::printf("checksum %lld\n", static_cast<long long>(checksum));
    return 0;
}
