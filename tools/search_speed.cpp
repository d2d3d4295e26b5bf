// Nodes per second of a single-threaded fixed-depth search over a few positions.
//   kastelo-search-speed [DEPTH]      (default 12)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/set_position.h"
#include "board/tables.h"
#include "common/options.h"
#include "search/lmr.h"
#include "search/memory.h"
#include "tools/support/fixed_depth_search.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace {

const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n2n2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

}  // namespace

int main(int argc, char** argv) {
    const int depth = argc > 1 ? std::atoi(argv[1]) : 12;
    // Has to run before the hash size is set below, or the default would replace the 64.
    set_option_defaults();
    init_board_tables();
    init_lmr_table();
    init_network();
    options.hash_mb = 64;
    uint64_t large_page_size = 0;
    int64_t total_nodes = 0;
    double total_seconds = 0;
    for (const char* fen : positions) {
        // Renewed for every position, so that no search profits from what an earlier one stored
        // and the node counts do not depend on the order of the list.
        init_search_memory(&large_page_size);
        search_test::prepare_single_search();
        set_position(&thread_data->board, fen, nullptr, options.chess960 != 0);
        // Started only after the memory and the board are ready, which keeps their cost out of the
        // measured speed.
        auto start = std::chrono::steady_clock::now();
        search_test::RootResult r = search_test::search_fixed_depth(thread_data, depth);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total_nodes += r.nodes;
        total_seconds += seconds;
        std::printf("%-75s nodes %10lld  %7.3f s  %9.0f nps\n", fen, (long long)r.nodes, seconds, r.nodes / seconds);
    }
    // The overall speed is total nodes over total time, not the mean of the printed speeds:
    // 1000000 nodes in 1 s and another 1000000 in 3 s give 500000, where the mean would be 666667.
    std::printf("total nodes %lld  time %.3f s  %.0f nodes per second (%s, depth %d)\n", (long long)total_nodes,
                total_seconds, total_nodes / total_seconds, KASTELO_BUILD_TAG, depth);
    // Takes the value that the last init_search_memory call left behind.
    release_search_memory(large_page_size);
    return 0;
}
