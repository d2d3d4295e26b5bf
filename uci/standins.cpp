// Stand-ins for the subsystems that are not part of the engine yet.
#include <cstdio>
#include <cstring>

#include "uci/engine_hooks.h"
#include "uci/sync.h"

int32_t tb_largest = 0;

void tb_fill_index_tables() {}
int tb_init(const char*) { return 4; }

void handle_go(char*, int32_t, uint64_t*) {
    sem_wait(&search_sem);
    sem_post(&search_sem);
}

void run_benchmark(const char*, uint64_t*) {}
