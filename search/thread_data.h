// Working memory of one search thread. Records live in the search memory block
// and are never copied.
#pragma once

#include <pthread.h>

#include <csetjmp>
#include <cstdint>

#include "board/board.h"
#include "board/types.h"
#include "network/evaluate.h"

constexpr int kMaxRootMoves = 256;

struct RootMove {
    Move move;
    int32_t order_score;
};

struct ThreadData {
    NetworkState net;
    Move counter_moves[2][7][64][64];
    int16_t main_history[2][7][64][64];
    int16_t cont_history_1[2][7][64][7][64];
    int16_t cont_history_2[2][7][64][7][64];
    int32_t root_scores[kMaxRootMoves];
    int32_t static_evals[kMaxPly];
    Move killers[kMaxPly];
    Board board;
    pthread_t thread_handle;
    jmp_buf abort_context;
    RootMove root_moves[kMaxRootMoves];
    RootMove* root_moves_end;
    int64_t vote;
    int64_t nodes;
    int64_t tb_hits;
    int32_t sel_depth;
};
