// "pgo DEPTH": ten fixed positions searched to one depth, then the node total.
#include <cinttypes>
#include <cstdio>

#include "board/set_position.h"
#include "common/options.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/memory.h"
#include "search/root_moves.h"
#include "search/think.h"
#include "uci/command_loop.h"
#include "uci/engine_hooks.h"

namespace {

// Searches a fixed list of positions one after another, each to the same depth, and prints the sum
// of their node counts. Each pass sets up the search memory, then the board, then the root moves
// and limits, and think() runs on the calling thread with what those steps left in the globals.
constexpr int bench_fen_size = 90;
// About 46 days, so that the depth ends a search and not the clock; the value is above INT32_MAX
// and needs the 64-bit type.
constexpr int64_t bench_time_ms = 4000000000;

constexpr char bench_fens[][bench_fen_size] = {
    "1qr3k1/p3bppp/4pn2/1B2n3/N7/P3P2P/1P2QPP1/2R1B2K w - -",
    "2br2k1/r5p1/4p3/5p2/8/pP3B2/1q2RPPP/Q3R1K1 b - - ",
    "r5k1/5p2/7p/5qP1/1P1QR3/5P2/r4RK1/8 b - - ",
    "r4rk1/1p2bppp/p3bn2/8/Pq1BP3/1BN1Q3/1PP3PP/R3K2R w KQ - ",
    "r2qk2r/3nbpp1/2bBp2p/p3P3/1p6/8/PPPQBPPP/1NKR3R w kq - ",
    "3r4/3r2bk/1p4pp/pN2n3/P6P/4Q1P1/1P2B1K1/8 b - h3",
    "6k1/1b2bp2/p3p2p/4P1p1/1pr5/4BP1P/PP2N1P1/3R2K1 b - - ",
    "1rr3k1/1q3pp1/pnbQp2p/1p2P3/3B1P2/2PB4/P1P2RPP/R5K1 w - - ",
    "2r2rk1/p3qp1p/2b1pp1Q/2b5/1n6/2N2NP1/1P2PPBP/R2R2K1 w - - ",
    "8/p4k2/1p3r2/2pPnb2/2Pr3P/PPK3P1/4B1Q1/8 b - - ",
};

void fill_bench_limits(int32_t depth, int32_t game_moves) {
    limits.go_mode.store(go_normal);
    limits.time_ms = bench_time_ms;
    limits.inc_ms = 0;
    limits.node_limit = default_node_limit;
    limits.moves_to_go = 0;
    limits.depth_limit = depth;
    limits.game_moves = game_moves;
    limits.move_time_ms = no_move_time;
    limits.stop_flag.store(0);
}

}  // namespace

void run_benchmark(const char* depth_text, uint64_t* large_page_size) {
    int64_t depth = parse_decimal(depth_text);
    // Both bounds are applied in 64 bits, before the cast to int32_t: 4294967297 would otherwise
    // narrow to depth 1.
    if (depth > max_depth_limit) depth = max_depth_limit;
    if (depth < INT32_MIN) depth = INT32_MIN;
    int64_t total = 0;
    for (const char* fen : bench_fens) {
        init_search_memory(large_page_size);
        int32_t game_moves = set_position(&thread_data->board, fen, nullptr, options.chess960 != 0);
        if (game_moves == kPositionRefused) continue;  // never for these texts; the tests count the searches
        thread_data->root_moves_end = gen_root_moves(thread_data, thread_data->root_moves);
        fill_bench_limits(int32_t(depth), game_moves);
        // The search is entered with search_sem taken and releases it, which lets the next pass
        // take it again.
        sem_wait(&search_sem);
        think();
        total += thread_data->nodes;
    }
    std::printf("Total nodes searched: %" PRId64 "\n", total);
    std::fflush(stdout);
}
