/*
 * Turns a node's outcome into move-ordering scores. Both update occasions build a HistoryContext,
 * derive one bonus from depth and spread it through update_history over three tables; a cutoff
 * outside check also sets the killer and counter move. The node's position must still be current,
 * since the context is read from it.
 */
#include "search/history.h"

namespace {

// Killer of the ply and counter move of the previous move; never for a node in check.
void remember_refutation(ThreadData* td, int ply, const HistoryContext& hc, Move m) {
    // Cleared because root_reduction compares killers with a move whose check bit is masked too.
    m &= ~kMoveGivesCheck;
    td->killers[ply] = m;
    td->counter_moves[hc.side][move_piece(hc.prev1)][move_from(hc.prev1)][move_to(hc.prev1)] = m;
}

}  // namespace

void update_history(ThreadData* td, const HistoryContext& hc, Move m, int b) {
    int p = move_piece(m), to = move_to(m);
    apply_gravity(td->main_history[hc.side][p][move_from(m)][to], b);
    apply_gravity(td->cont_history_1[hc.side][move_piece(hc.prev1)][move_to(hc.prev1)][p][to], b);
    apply_gravity(td->cont_history_2[hc.side][move_piece(hc.prev2)][move_to(hc.prev2)][p][to], b);
}

void tt_cut_update(ThreadData* td, int ply, StoredMove stored, int s, int alpha, int beta, int depth) {
    const Position& pos = *td->board.current_pos;
    if (!stored || (stored & (stored_en_passant | stored_promotion))) return;
    int to = (stored >> 6) & 63;
    if ((pos.occupied ^ pos.own) & (1ull << to)) return;
    // The stored move must fit this position before its moved piece serves as a table index.
    if (!stored_move_pseudo_legal(pos, stored)) return;
    Move m = expand_stored_move(td, stored);
    HistoryContext hc = history_context(td, ply);
    if (s >= beta) {
        if (!(pos.flags & kFlagInCheck)) remember_refutation(td, ply, hc, m);
        update_history(td, hc, m, history_bonus(depth));
    } else if (s <= alpha) {
        update_history(td, hc, m, -history_bonus(depth));
    }
}

void cutoff_update(ThreadData* td, int ply, Move best, const Move* tried, int tried_count, int depth) {
    HistoryContext hc = history_context(td, ply);
    int b = history_bonus(depth);
    update_history(td, hc, best, b);
    // best must not be among tried, or the penalty would offset its bonus; at depth 5, b is 955.
    for (int i = tried_count - 1; i >= 0; --i) update_history(td, hc, tried[i], -b);
    if (!(td->board.current_pos->flags & kFlagInCheck)) remember_refutation(td, ply, hc, best);
}
