// The tablebase probe of the root position, and the DTZ probe it is built on.
#pragma once

#include <cstdint>

#include "search/thread_data.h"

constexpr int32_t tb_root_probe_failed = -32767;

// Signed distance to the next zeroing move of the thread's current position: positive when
// the side to move wins (1 + DTZ; 101 + DTZ for a win the fifty-move rule spoils), negative
// when it loses, 0 for a draw. *success 0 when a probe failed.
int tb_probe_dtz(ThreadData* td, int* success);

// Scores the root by its tablebase result and drops the root moves that do not keep it,
// keeping their order; returns the root score, or tb_root_probe_failed with the list whole.
int32_t tb_root_probe(ThreadData* td, RootMove* begin, RootMove** end);
