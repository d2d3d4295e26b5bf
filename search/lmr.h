// Late-move reductions in 1/64 ply by [depth][move number], filled once at start-up.
#pragma once

#include <cstdint>

constexpr int max_search_depth = 200;
constexpr int lmr_moves = 128;

extern int32_t lmr_table[max_search_depth + 1][lmr_moves];

void init_lmr_table();
