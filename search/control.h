// Process-wide state of one search: clock and deadlines, node-check schedule, iteration bookkeeping.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "search/limits.h"
#include "search/thread_data.h"

// Thread 0's root state, copied by the other search threads at the start of a search.
struct RootSnapshot {
    Position positions[kPositionStackSize];
    Position* current_pos;
    RootMove root_moves[kMaxRootMoves];
    RootMove* root_moves_end;
};

// Written by think before any search thread starts; read-only while the threads search.
extern int64_t search_start_ms;
extern int64_t soft_deadline;
// Atomic: the command reader reads it at "ponderhit" while the search runs.
extern std::atomic<int64_t> hard_deadline;
extern int64_t node_check_interval;
extern int32_t multi_pv_lines;
extern int32_t root_tb_score;
extern int32_t tb_probe_limit;
extern RootSnapshot root_snapshot;

// Hands the engine between the command reader and the search: the reader takes it before it
// starts a search or changes what a search reads, and the search releases it after "bestmove".
extern sem_t search_sem;

// Set by the search just before it prints "bestmove", cleared by "go" before the search starts:
// a search that has answered only has to release search_sem, which a command may wait for.
extern std::atomic<bool> search_answered;

// Thread 0 alone reads and advances it.
extern int64_t next_node_check;

// Shared between the search threads while they search.
extern std::atomic<int32_t> completed_depth;
extern std::atomic<int64_t> vote_weight;
extern std::atomic<uint8_t> currmove_flag;
extern std::atomic<int32_t> depth_lock;

// A stop asked for by the front end, a deadline or the node limit; every search thread polls it.
inline bool stop_requested() { return limits.stop_flag.load(std::memory_order_relaxed) != 0; }
inline void request_stop() { limits.stop_flag.exchange(1); }

// Stands in hard_deadline from "go" until think sets the search's own: no deadline has passed.
constexpr int64_t no_deadline_yet = INT64_MAX;

// The front end's signals to a running search ("stop", the quit path, a command that needs the
// engine idle; "ponderhit"). Both wake a search that sleeps in sleep_until_ponderhit_or_stop.
void stop_search();
// True when the search ends on it at once: it was asleep (its iterations done, or a book move
// waiting) or is past its hard deadline. Such a search is asked to stop here, so that the caller
// can wait for its "bestmove" before it reads on; any other goes on as a timed search.
bool ponderhit_search();

// A ponder or infinite search that has ended by itself, and a book move in a ponder search,
// sleep here until "ponderhit" or a stop.
void sleep_until_ponderhit_or_stop();
