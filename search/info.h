// The "info" lines of a search.
#pragma once

#include <cstdint>

#include "search/thread_data.h"

// Writes the full line of principal variation `index` of the record: its figures, its score
// (the root tablebase score `tb_score` when there is one and no mate was found) and the moves
// walked from the transposition table. The record's current position must be its root.
void print_info(ThreadData* td, int32_t index, int32_t tb_score, int64_t time_ms, int64_t nodes,
                int64_t tb_hits, int32_t depth, int32_t sel_depth);

// Writes "info currmove" for a root move of the record and its 1-based place in the list.
void print_currmove(ThreadData* td, Move move, int32_t number);

// The score as printed: centipawns, or moves to mate (negative when mated).
struct PrintedScore {
    bool is_mate;
    int32_t value;
};
PrintedScore printed_score(int32_t search_score, int32_t tb_score);

// Node and tablebase-hit counts of one thread and of all threads, read while they may still count.
int64_t thread_nodes(const ThreadData* td);
struct SearchCounters {
    int64_t nodes;
    int64_t tb_hits;
};
SearchCounters sum_counters();
