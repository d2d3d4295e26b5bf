// Working memory of one search thread. Records live in the search memory block
// and are never copied.
#pragma once

#include <pthread.h>

#include <csetjmp>
#include <cstdint>

#include "board/types.h"
#include "network/accumulator.h"

constexpr int kMaxPly = 1024;
constexpr int kPositionStackSize = 1124;
constexpr int kMoveStackSize = kMaxPly + 2;  // move of ply p at p + 2; 0 and 1 are game moves
constexpr int kMaxRootMoves = 256;

// The game part of the position stack ends at this slot; the slots above it are the
// search's, one per ply.
constexpr int kLastGameSlot = kPositionStackSize - kMaxPly - 1;

struct RootMove {
    Move move;
    int32_t order_score;
};

struct ThreadData {
    AccumulatorRecord acc_stack[kMaxPly];
    RefreshCacheEntry refresh_cache[2][64][2];
    Move counter_moves[2][7][64][64];
    int16_t main_history[2][7][64][64];
    int16_t cont_history_1[2][7][64][7][64];
    int16_t cont_history_2[2][7][64][7][64];
    int32_t root_scores[kMaxRootMoves];
    int32_t static_evals[kMaxPly];
    Move killers[kMaxPly];
    Position position_stack[kPositionStackSize];
    Position* current_pos;
    Move move_stack[kMoveStackSize];
    pthread_t thread_handle;
    jmp_buf abort_context;
    RootMove root_moves[kMaxRootMoves];
    RootMove* root_moves_end;
    int64_t vote;
    int64_t nodes;
    int64_t tb_hits;
    int32_t sel_depth;
};
