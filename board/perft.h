// Move-path enumeration: counts the leaves of the legal move tree, walking it with the
// engine's generators, legality test, gives-check bits and do_move as the search does.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "board/movegen.h"
#include "board/types.h"

// Leaves of the legal move tree of the given depth (at least 1) below the current position.
uint64_t perft(Board* board, int depth);
