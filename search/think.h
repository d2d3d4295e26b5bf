// The control of one search, from "go" to "bestmove".
#pragma once

#include <cstdint>

// Runs one search on thread record 0 and the other records, prints "bestmove" and releases
// search_sem. The caller holds search_sem, thread 0 holds the position and at least one root
// move, and `limits` is filled.
void think();

// Thread start routine for think (the argument is ignored).
void* think_thread(void*);

// The time budget of one search in milliseconds.
struct BudgetInput {
    int64_t time_ms;
    int64_t inc_ms;
    int32_t moves_to_go;
    int32_t game_moves;
    int32_t move_overhead;
    int32_t root_move_count;
    bool ponder;
};
int64_t time_budget(const BudgetInput& in);
