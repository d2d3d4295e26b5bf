/*
 * Supplies the slower steps that search and qsearch run when they enter a node. node_ends_at_entry
 * triggers the clock test, then the draw rules, then the ply-limit score; the tablebase probe
 * comes later, after the table lookup. Scores are from the side to move, with ply folded in so
 * that a parent can simply negate them.
 */
#include "search/node.h"

#include "board/legality.h"
#include "board/movegen.h"
#include "network/evaluate.h"
#include "search/clock.h"
#include "tablebase/probe.h"

void check_clock_and_node_limit() {
    next_node_check += node_check_interval;
    if (limits.go_mode.load(std::memory_order_relaxed) != 0) return;
    if (now_ms() > hard_deadline.load(std::memory_order_relaxed) || thread_data->nodes >= limits.node_limit) request_stop();
}

// With draw_score 10 an even ply gets 10 and an odd ply -10, so negation up the tree brings the
// root 10.
int draw_value(int ply) { return (ply & 1) ? -options.draw_score : options.draw_score; }

bool rule_draw(ThreadData* td, int ply, int* score) {
    const Position& pos = *td->board.current_pos;
    if (pos.flags & kFlagRepetition) {
        *score = draw_value(ply);
        return true;
    }
    if (pos.rule50 >= 100) {
        *score = is_checkmate(&td->board) ? ply - mate_value : draw_value(ply);
        return true;
    }
    uint64_t minors = pos.knights | pos.bishops;
    if (!(pos.pawns | pos.rooks | pos.queens) && !(minors & (minors - 1))) {
        *score = draw_value(ply);
        return true;
    }
    return false;
}

int ply_limit_score(ThreadData* td, int ply) {
    return in_check(*td->board.current_pos) ? draw_value(ply) : evaluate(&td->net, td->board.current_pos, ply);
}

bool probe_tablebase(ThreadData* td, int node_type, int ply, ProbeWindow* w, int beta, int* result) {
    int success;
    int wdl = tb_probe_wdl(&td->board, &success);
    if (!success) return false;
    std::atomic_ref<int64_t>(td->tb_hits).fetch_add(1, std::memory_order_relaxed);
    // With m = 1 a wdl of 1 or -1 falls through to the draw branch; with m = 0 only 0 does.
    int m = options.syzygy_50_move_rule ? 1 : 0;
    const Position& pos = *td->board.current_pos;
    if (wdl < -m) {
        int s = tb_loss_score(pos, ply);
        if (s <= w->alpha) return *result = s, true;
        if (node_type == pv_node) w->max_score = s;
    } else if (wdl > m) {
        int s = tb_win_score(pos, ply);
        if (s >= beta) return *result = s, true;
        // A PV node goes on to find a move: a win raises its floor here, a loss above lowers its
        // ceiling.
        if (node_type == pv_node) {
            if (s > w->alpha) w->alpha = s;
            w->best_score = s;
        }
    } else {
        *result = draw_value(ply);
        return true;
    }
    return false;
}
