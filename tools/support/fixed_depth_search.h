// A single-threaded fixed-depth search of thread record 0's position: every legal root move with
// a full window at each depth. Used by the search tests and by the search speed tool.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <vector>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/movegen.h"
#include "board/perft.h"
#include "network/evaluate.h"
#include "search/control.h"
#include "search/limits.h"
#include "search/memory.h"
#include "search/search.h"
#include "search/thread_data.h"

namespace search_test {

// Search-control state of one search without deadlines or limits, as the first search after an allocation.
inline void prepare_single_search() {
    tt_age = 1u << 25;
    limits.stop_flag.store(0);
    limits.go_mode.store(go_normal);
    limits.node_limit = default_node_limit;
    hard_deadline = INT64_MAX;
    node_check_interval = 1 << 30;
    next_node_check = 1 << 30;
    tb_probe_limit = 0;
    thread_data->nodes = 0;
}

// Every legal move of the current position with its gives-check bit, under-promotions included.
inline std::vector<Move> legal_moves(const Position& pos) {
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_all_moves(pos, list);
    std::vector<Move> moves;
    for (MoveEntry* e = list; e < end; ++e) {
        if (!move_is_legal(pos, e->move)) continue;
        Move m = e->move;
        set_gives_check(pos, m);
        moves.push_back(m);
    }
    return moves;
}

struct RootResult {
    int score;
    Move best;
    int64_t nodes;
    bool aborted;
};

// Iterative deepening over the legal root moves with a full window, one thread.
inline RootResult search_fixed_depth(ThreadData* td, int depth) {
    static Move moves[kMaxMoves];
    static int move_count;
    Position* const root = td->board.current_pos;
    std::vector<Move> list = legal_moves(*root);
    move_count = int(list.size());
    std::copy(list.begin(), list.end(), moves);

    td->nodes = 0;
    td->sel_depth = 0;
    td->net.acc_stack[0].computed = 0;
    td->static_evals[0] = in_check(*root) ? score_none : evaluate(&td->net, td->board.current_pos, 0);
    if (setjmp(td->abort_context)) {
        td->board.current_pos = root;
        return {0, 0, td->nodes, true};
    }
    int best = score_none;
    for (int d = 1; d <= depth; ++d) {
        int alpha = score_none;
        best = score_none;
        for (int i = 0; i < move_count; ++i) {
            Move m = moves[i];
            do_move(&td->board, m, &td->net.acc_stack[0]);
            td->board.move_stack[2] = m;
            td->static_evals[1] = score_none;
            td->net.acc_stack[1].computed = 0;
            int s;
            if (i == 0) {
                s = -search(td, pv_node, 1, d - 1, -score_infinite, -alpha, 0);
            } else {
                s = -search(td, cut_node, 1, d - 1, -alpha - 1, -alpha, 0);
                if (s > alpha) s = -search(td, pv_node, 1, d - 1, -score_infinite, -alpha, 0);
            }
            td->board.current_pos = root;
            if (s > best) {
                best = s;
                std::rotate(moves, moves + i, moves + i + 1);  // the best move leads the next iteration
            }
            if (s > alpha) alpha = s;
        }
    }
    return {best, moves[0], td->nodes, false};
}

}  // namespace search_test
