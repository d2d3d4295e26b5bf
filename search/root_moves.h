// The legal moves of thread 0's root position, ordered best first for the search, and cut to
// the moves that keep the tablebase result.
#pragma once

#include <cstdint>

#include "search/thread_data.h"

// Writes the legal root moves of the record's current position at `out`, sorted by ordering
// score; returns one past the last move written (`out` itself when there is no legal move).
RootMove* gen_root_moves(ThreadData* td, RootMove* out);

// The counter move of the last game move before the root, for the root side to move.
Move root_counter_move(const ThreadData* td);

// Scores the root by its tablebase result and drops the root moves that do not keep it,
// keeping their order; returns the root score, or tb_root_probe_failed with the list whole.
int32_t filter_root_moves_by_tablebases(ThreadData* td);
