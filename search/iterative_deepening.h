// The body of every search thread: iterative deepening over the root moves.
#pragma once

#include "search/thread_data.h"

// Searches the record's root at depths 1, 2, 3, ... until the depth limit, the soft deadline
// or a stop; other threads start from the root snapshot. Returns null (thread result).
void* iterative_deepening(ThreadData* td);

// Ordering key of a root move in the root loop: checks first, then the list's ordering score.
int32_t root_order_key(const RootMove& root_move);

// Aspiration window of one line: a window (alpha, beta) and the step by which it widens.
struct AspirationWindow {
    int32_t alpha;
    int32_t beta;
    int32_t delta;
};
AspirationWindow initial_window(int32_t depth, int32_t previous_score);
// Widens the window after a search of it returned `best` outside it.
void widen_window(AspirationWindow& window, int32_t best);
