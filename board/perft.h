// Move-path enumeration: counts the leaves of the legal move tree, walking it with the
// engine's generators, legality test, gives-check bits and do_move as the search does.
#pragma once

#include <cstdint>

#include "board/types.h"

struct ThreadData;

// All pseudo-legal moves of the current position in the search's generation order
// (evasions in check; otherwise captures, under-promotions, quiet moves). Captures
// and promotions do not carry their gives-check bit yet.
MoveEntry* gen_all_moves(const Position& pos, MoveEntry* list);

// Leaves of the legal move tree of the given depth (at least 1) below the current position.
uint64_t perft(ThreadData* td, int depth);
