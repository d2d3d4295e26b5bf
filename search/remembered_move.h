// Validity test of remembered quiet moves (killers and counter moves).
#pragma once

#include "board/position.h"
#include "search/thread_data.h"

// True when a quiet move once generated for this side to move can be made in the current position.
bool quiet_move_pseudo_legal(const ThreadData* td, Move move);
