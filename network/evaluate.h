#pragma once
// Static evaluation of the position at a ply of a line of play, from the accumulators kept
// for that line.

#include <cstdint>

#include "board/board.h"
#include "network/accumulator.h"

// The network's working memory of one line of play: one accumulator record per ply and the
// refresh cache for king moves. Record 0 belongs to the line's first position.
struct NetworkState {
    AccumulatorRecord acc_stack[kMaxPly];
    RefreshCacheEntry refresh_cache[2][64][2];
};

// Score of pos, the position at ply (pos - ply is the position of record 0), from the side to
// move's view, within -25766 .. 25766. Brings the accumulators up to ply on the way, from the
// nearest computed record below it with the change codes recorded by do_move.
int32_t evaluate(NetworkState* net, const Position* pos, int32_t ply);

// Both accumulator halves of pos built from the biases and all its features.
void build_accumulators(const Position* pos, AccumulatorRecord* record);

// The output layer on a record whose accumulators hold pos's sums.
int32_t network_score(const AccumulatorRecord* record, uint64_t occupied);

// An empty refresh cache: no entry is ever used as a base before it is written.
void clear_refresh_cache(NetworkState* net);
