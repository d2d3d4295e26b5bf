// The tablebase probe of the root position.
#pragma once

#include <cstdint>

#include "search/thread_data.h"

constexpr int32_t tb_root_probe_failed = -32767;

// Scores the root by its tablebase result and drops the root moves that do not keep it,
// keeping their order; returns the root score, or tb_root_probe_failed.
int32_t tb_root_probe(ThreadData* td, RootMove* begin, RootMove** end);
