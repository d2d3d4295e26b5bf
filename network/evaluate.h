#pragma once
// Static evaluation of the position at a ply of a search thread.

#include <cstdint>

#include "network/accumulator.h"

struct Position;
struct ThreadData;

// Score of the position at ply (td->current_pos points at it), from the side to move's view,
// within -25766 .. 25766. Brings the accumulators up to ply on the way; current_pos is unchanged.
int32_t evaluate(ThreadData* td, int32_t ply);

// Both accumulator halves of pos built from the biases and all its features.
void build_accumulators(const Position* pos, AccumulatorRecord* record);

// The output layer on a record whose accumulators hold pos's sums.
int32_t network_score(const AccumulatorRecord* record, uint64_t occupied);
