// The control of one search, from "go" to "bestmove".
#pragma once

#include <cstdint>

#include "search/limits.h"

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
    int64_t move_time_ms = no_move_time;
};
int64_t time_budget(const BudgetInput& in);

// When a search stops, in milliseconds after its start: no new iteration begins after `soft`,
// and thread 0 stops the search past `hard`. On the clock, soft is 17/64 of the budget; a
// "movetime" search runs until its time less MoveOverhead has passed, whatever the clock.
struct SearchDeadlines {
    int64_t budget;
    int64_t soft;
    int64_t hard;
};
SearchDeadlines search_deadlines(const BudgetInput& in);
