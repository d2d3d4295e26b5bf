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
// search starts. Then the benchmark.
void start_go(char* line, int32_t game_moves, uint64_t* large_page_size);
void run_benchmark(const char* depth_text, uint64_t* large_page_size);
