// Static exchange evaluation on a move's destination square.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/thread_data.h"

// Material values by piece type (index 7: no such type).
inline constexpr int32_t piece_value[8] = {0, 100, 300, 300, 500, 1000, 2000, 0};

// Gain of the side that makes move, in piece_value units, from the exchange on its destination.
int see(const ThreadData* td, Move move);
