// Steps shared by search and qsearch when they enter a node.
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstdint>

#include "board/position.h"
#include "common/options.h"
#include "search/control.h"
#include "search/memory.h"
#include "search/search.h"
#include "search/tt.h"
#include "search/thread_data.h"

// Per-ply arrays and the position stack keep this much room: a node beyond it searches no deeper.
constexpr int last_search_ply = 1000;
constexpr int stack_reserve = 8;

// Thread 0 reads the clock and tests the node limit once per node_check_interval of its own nodes.
void check_clock_and_node_limit();
inline void check_clock_and_nodes(ThreadData* td) {
    if (td == thread_data && td->nodes >= next_node_check) check_clock_and_node_limit();
}

// Leaves the whole recursion of this thread once a stop is requested.
inline void abort_if_stopped(ThreadData* td) {
    if (stop_requested()) longjmp(td->abort_context, 1);
}

inline void count_node(ThreadData* td, int ply) {
    std::atomic_ref<int64_t>(td->nodes).fetch_add(1, std::memory_order_relaxed);
    if (ply > td->sel_depth) td->sel_depth = ply;
}

// Repetition, fifty-move rule (unless mated) and bare minor piece: true with the node's score.
bool rule_draw(ThreadData* td, int ply, int* score);

inline bool at_ply_limit(const ThreadData* td, int ply) {
    return ply >= last_search_ply || td->board.current_pos - td->board.position_stack >= kPositionStackSize - stack_reserve;
}
// The score of a node that may not search deeper.
int ply_limit_score(ThreadData* td, int ply);

// Entry of every search and quiescence node: clock check, abort, counting, draws and the ply guard.
// True, with the node's score, when the node ends here.
inline bool node_ends_at_entry(ThreadData* td, int ply, int* score) {
    check_clock_and_nodes(td);
    abort_if_stopped(td);
    count_node(td, ply);
    if (rule_draw(td, ply, score)) return true;
    if (!at_ply_limit(td, ply)) return false;
    *score = ply_limit_score(td, ply);
    return true;
}

struct ProbeWindow {
    int alpha;
    int best_score;
    int max_score;
};

// In-tree tablebase probe: true with *result when it ends the node; may narrow the window.
bool probe_tablebase(ThreadData* td, int node_type, int ply, ProbeWindow* w, int beta, int* result);

// The child's per-ply state after a move is made from ply.
inline void enter_child(ThreadData* td, int ply, Move m) {
    tt_prefetch(tt_key(*td->board.current_pos));
    td->board.move_stack[ply + 2] = m;
    td->static_evals[ply + 1] = score_none;
    td->net.acc_stack[ply + 1].computed = 0;
}
