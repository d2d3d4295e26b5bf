// Tablebase speed: WDL and DTZ probes per second on fixed random four-man positions (and
// five-man ones with a directory), tables loaded first, one thread; and the search's nodes per
// second on a few endgame positions with and without tablebase probes.
//   kastelo-tb-bench [DIR [DEPTH]]      DIR: a directory of five-man tables; DEPTH default 18
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/set_position.h"
#include "board/tables.h"
#include "common/options.h"
#include "search/lmr.h"
#include "search/memory.h"
#include "tablebase/probe.h"
#include "tablebase/root_probe.h"
#include "tools/support/fixed_depth_search.h"
#include "tools/support/tb_positions.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace {

// Times tablebase probes and fixed-depth searches on one thread and prints the rates. main sets up
// the tables and the network once, then legal_positions turns material names into FENs, which
// measure_probes runs twice, through tb_probe_wdl and then tb_probe_dtz. After the probe runs,
// search_nodes_per_second searches each endgame twice, with tb_probe_limit at zero and then
// raised, and the summed rates give the last percentage. The probe runs and the searches share the
// globals that main fills, so the set-up calls have to come first.
constexpr uint64_t position_seed = 20261216;
constexpr int positions_per_material = 200;
constexpr double probe_seconds = 1.0;

// Endgames where the search reaches tablebase positions after a few captures.
const char* const search_positions[] = {
    "8/8/4k3/8/2P5/2K5/1R6/5r2 w - - 0 1",
    "8/5k2/8/3RP3/8/2K5/6r1/8 w - - 0 1",
    "8/1p6/8/2k5/8/1PK5/2N5/8 w - - 0 1",
    "6k1/5p2/8/8/8/8/4QK2/3q4 w - - 0 1",
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Up to positions_per_material FENs per material. A refused position is dropped and not replaced,
// so six materials give at most 1200. The seed starts from position_seed in every call and then
// runs on through the materials, which makes a list the same from run to run.
std::vector<std::string> legal_positions(const std::vector<std::string>& materials, ThreadData* td) {
    std::vector<std::string> fens;
    uint64_t seed = position_seed;
    for (const std::string& m : materials)
        for (int i = 0; i < positions_per_material; i++) {
            std::string fen = tb_test::random_position(m.c_str(), &seed);
            if (set_position(&td->board, fen.c_str(), nullptr, false) != kPositionRefused) fens.push_back(fen);
        }
    return fens;
}

// Probes per second of one probe kind over the positions, after one pass that loads the tables.
void measure_probes(const char* what, const std::vector<std::string>& fens, ThreadData* td,
                    int (*probe)(Board*, int*)) {
    // Parsed positions are kept as copies, so that the timed loop pays for a structure copy and
    // not for reading a FEN.
    std::vector<Position> positions;
    for (const std::string& fen : fens) {
        set_position(&td->board, fen.c_str(), nullptr, false);
        positions.push_back(*td->board.current_pos);
    }
    // The board's current slot, taken after the last set_position. Writing a Position into it is
    // all that switches the board to the next position.
    Position* slot = td->board.current_pos;
    int failed = 0;
    for (const Position& p : positions) {
        *slot = p;
        int success;
        probe(&td->board, &success);
        // Failures are counted in this untimed pass only, so the figure is a number of positions
        // and not of repeated probes.
        failed += success == 0;
    }
    int64_t probes = 0;
    const auto start = std::chrono::steady_clock::now();
    // The clock is read once per pass over the positions, which keeps its cost out of the single
    // probes. The last pass may run beyond probe_seconds, hence the second reading below for the
    // division.
    while (seconds_since(start) < probe_seconds) {
        for (const Position& p : positions) {
            *slot = p;
            int success;
            probe(&td->board, &success);
        }
        probes += int64_t(positions.size());
    }
    const double seconds = seconds_since(start);
    std::printf("%-28s %6zu positions (%d fail)  %10.0f probes per second\n", what, positions.size(), failed,
                double(probes) / seconds);
}

// Nodes per second of one search to the given depth; the node count goes out through nodes. Search
// memory is set up and released inside the call, and both stay outside the timed part.
int64_t search_nodes_per_second(const char* fen, int depth, bool tablebases, int64_t* nodes) {
    uint64_t large_page_size = 0;
    init_search_memory(&large_page_size);
    search_test::prepare_single_search();
    // Zero keeps the search from probing. Otherwise the smaller bound holds: an option limit of 6
    // with tables up to 4 men gives 4.
    tb_probe_limit = tablebases ? std::min(options.syzygy_probe_limit, tb_largest) : 0;
    set_position(&thread_data->board, fen, nullptr, false);
    const auto start = std::chrono::steady_clock::now();
    const search_test::RootResult r = search_test::search_fixed_depth(thread_data, depth);
    const double seconds = seconds_since(start);
    *nodes = r.nodes;
    release_search_memory(large_page_size);
    return int64_t(double(r.nodes) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : nullptr;
    // atoi turns text that is not a number into depth 0, not into the default.
    const int depth = argc > 2 ? std::atoi(argv[2]) : 18;
    set_option_defaults();
    init_board_tables();
    init_lmr_table();
    tb_fill_index_tables();
    init_network();
    // Runs without DIR too, since tb_largest feeds the probe limit of the searches.
    tb_largest = dir ? tb_init(dir) : tb_init("<empty>");
    ThreadData* td = tb_test::new_thread_data();

    std::vector<std::string> four = {"KQvKR", "KRvKP", "KPvKP", "KBNvK", "KRPvK", "KNvKP"};
    const std::vector<std::string> four_fens = legal_positions(four, td);
    measure_probes("WDL, four men", four_fens, td, tb_probe_wdl);
    measure_probes("DTZ, four men", four_fens, td, tb_probe_dtz);
    if (dir) {
        const std::vector<std::string> five_fens = legal_positions({"KRPvKR", "KRBvKR", "KBNvKP", "KRPvKQ"}, td);
        measure_probes("WDL, five men", five_fens, td, tb_probe_wdl);
        measure_probes("DTZ, five men", five_fens, td, tb_probe_dtz);
    }

    // Has to be set before the first search_nodes_per_second call, which sets up the search
    // memory.
    options.hash_mb = 64;
    int64_t sum_with = 0, sum_without = 0;
    for (const char* fen : search_positions) {
        int64_t nodes_with = 0, nodes_without = 0;
        // Both searches take the same position and depth, so the two rates differ by the probing.
        // The node counts are printed as well because probing can change the tree.
        const int64_t without = search_nodes_per_second(fen, depth, false, &nodes_without);
        const int64_t with = search_nodes_per_second(fen, depth, true, &nodes_with);
        sum_with += with;
        sum_without += without;
        std::printf("%-42s depth %d  without %9lld nps (%9lld nodes)  with %9lld nps (%9lld nodes)\n", fen, depth,
                    (long long)without, (long long)nodes_without, (long long)with, (long long)nodes_with);
    }
    // A ratio of sums, so positions with a high rate weigh more. Rates of 1000 and 3000 without
    // and 900 and 2100 with tablebases give 3000 / 4000 = 75%, while the mean of the two ratios
    // would be 80%.
    std::printf("search with tablebases keeps %.0f%% of its nodes per second (%s)\n",
                100.0 * double(sum_with) / double(sum_without), KASTELO_BUILD_TAG);
    return 0;
}
