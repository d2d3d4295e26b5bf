// Killers, counter moves and the three history tables: bonus, gravity rule and the two update occasions.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/thread_data.h"
#include "search/tt.h"

constexpr int history_max = 32767;

inline int history_bonus(int depth) {
    int b = 36 * depth * depth + 11 * depth;
    return b < history_max ? b : history_max;
}

// Moves h toward +-32767 by b, by less the closer h already is.
inline void apply_gravity(int16_t& h, int b) {
    int magnitude = b < 0 ? -b : b;
    h = int16_t(h + b - h * magnitude / history_max);
}

// Side to move at the node and the two moves that led to it.
struct HistoryContext {
    int side;
    Move prev1;  // move_stack[ply + 1]
    Move prev2;  // move_stack[ply]
};

inline HistoryContext history_context(const ThreadData* td, int ply) {
    return {(td->board.current_pos->flags & kFlagBlackToMove) ? 1 : 0, td->board.move_stack[ply + 1], td->board.move_stack[ply]};
}

void update_history(ThreadData* td, const HistoryContext& hc, Move m, int b);

// A table entry of sufficient depth cut the node with score s (already converted to the node).
void tt_cut_update(ThreadData* td, int ply, StoredMove stored, int s, int alpha, int beta, int depth);

// The node failed high on the quiet move best after trying the quiets in tried.
void cutoff_update(ThreadData* td, int ply, Move best, const Move* tried, int tried_count, int depth);
