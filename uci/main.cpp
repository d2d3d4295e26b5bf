// Program entry: start-up in a fixed order, then the benchmark or the command loop, then quit.
#include <cstdio>
#include <cstring>

#include "common/output.h"
#include "search/control.h"
#include "uci/command_loop.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace {

int quit_path(uint64_t large_page_size) {
    stop_search();
    // Waits until a running search has released the semaphore, then posts it back, as only the
    // wait matters.
    sem_wait(&search_sem);
    sem_post(&search_sem);
    // The search thread may still be ending after that release, so it is joined before the search
    // memory goes.
    join_last_search();
    if (search_memory_exists()) release_search_memory(large_page_size);
    return 0;
}

bool benchmark_requested(int argc, char** argv) {
    // Only the first three letters count, so "pgo1" also matches.
    return argc == 3 && std::strncmp(argv[1], "pgo", 3) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t large_page_size = 0;
    set_option_defaults();
    output_lock = 0;
    // Starts at 1, meaning idle: with no search started, the wait in quit_path returns at once.
    sem_init(&search_sem, 0, 1);
    tb_largest = 0;
    if (!network_image_test()) return 1;
    init_board_tables();
    init_lmr_table();
    tb_fill_index_tables();
    tb_largest = tb_init("<empty>");
    init_network();
    if (benchmark_requested(argc, argv)) run_benchmark(argv[2], &large_page_size);
    else run_command_loop(&large_page_size);
    return quit_path(large_page_size);
}
