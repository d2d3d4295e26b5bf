#pragma once
// What the front end calls in the other subsystems.

#include <cstdint>

#include "board/set_position.h"
#include "board/tables.h"
#include "network/image.h"
#include "network/weights.h"
#include "search/lmr.h"
#include "search/memory.h"
#include "tablebase/index.h"
#include "tablebase/registry.h"

// "go", called with search_sem taken: the search it starts releases it, or this call when no
// search starts. When thread 0 holds no position it sets the start position and its move count
// into *game_moves. Then the benchmark.
void start_go(char* line, int32_t* game_moves, uint64_t* large_page_size);
// Waits for the thread of the last search to end, once that search has released search_sem:
// before the next search starts and before the process exits, so that no search thread is still
// ending while the process exits.
void join_last_search();
// "bestmove 0000" for a "go" that has nothing to search; releases search_sem.
void answer_no_move();
// The part of "go" before the search starts: the block when there is none or the options it was
// made for changed, thread 0's position when there is none, the root moves, and `limits` from
// the line. False when there is no move to search.
// A caller that then runs think() itself searches exactly what "go" would have searched.
bool prepare_go(const char* line, int32_t* game_moves, uint64_t* large_page_size);
void run_benchmark(const char* depth_text, uint64_t* large_page_size);
