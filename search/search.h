// Principal-variation alpha-beta search and quiescence search below the root.
#pragma once

#include <cstdint>

#include "search/lmr.h"
#include "search/score.h"
#include "search/thread_data.h"

// Fail-soft search of the current position of td; leaves through td->abort_context when stop_flag is set.
int search(ThreadData* td, int node_type, int ply, int depth, int alpha, int beta, Move excluded_move);
int qsearch(ThreadData* td, int node_type, int ply, int depth, int alpha, int beta);

// Draw score for the side to move at ply: DrawScore counts for the side to move at the root.
int draw_value(int ply);
