/*
 * Runs the same deepening loop in each search thread, every one on its own record. An iteration
 * searches each principal-variation line in a window around its last score, widening until the
 * result fits, and keeps the root moves sorted by score as it goes. Threads meet in
 * finish_iteration, where depth_lock guards the completed depth; the first to finish a depth
 * prints it and tests the soft deadline. A stop either ends the loop between iterations or jumps
 * out of the search back to iterative_deepening.
 */
#include "search/iterative_deepening.h"

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "board/do_move.h"
#include "common/options.h"
#include "common/spin_lock.h"
#include "network/evaluate.h"
#include "search/clock.h"
#include "search/control.h"
#include "search/info.h"
#include "search/lmr.h"
#include "search/memory.h"
#include "search/picker.h"
#include "search/root_moves.h"
#include "search/score.h"
#include "search/search.h"
#include "search/thread_binding.h"
#include "search/tt.h"

namespace {

constexpr int32_t window_half_width = 6;
constexpr int32_t window_full_width_depth = 4;
constexpr int32_t widest_delta = 65533;
constexpr int32_t first_finisher_weight = 2047;
constexpr int64_t currmove_after_ms = 3000;
constexpr int32_t full_strength = 100;
// One depth outweighs 65536 points of score (27 - 11 = 16 bits), and the finishing-order weight,
// at most 2047, fits in the 11 bits below the score, so it only separates equal depth and score.
constexpr int vote_depth_shift = 27;
constexpr int vote_score_shift = 11;

int32_t thread_index(const ThreadData* td) { return int32_t(td - thread_data); }

// Other threads take thread 0's root state from the snapshot.
void copy_root_snapshot(ThreadData* td) {
    const RootSnapshot& snap = root_snapshot;
    // The count includes the current slot. current_pos points into the snapshot, so it is rebuilt
    // from its offset instead of being copied.
    ptrdiff_t slots = snap.current_pos - snap.positions + 1;
    std::memcpy(td->board.position_stack, snap.positions, size_t(slots) * sizeof(Position));
    td->board.current_pos = td->board.position_stack + (slots - 1);
    ptrdiff_t moves = snap.root_moves_end - snap.root_moves;
    std::memcpy(td->root_moves, snap.root_moves, size_t(moves) * sizeof(RootMove));
    td->root_moves_end = td->root_moves + moves;
    // The snapshot lacks these two moves. Reading them from thread 0 while it searches works
    // because its root loop writes from slot 2.
    td->board.move_stack[0] = thread_data[0].board.move_stack[0];
    td->board.move_stack[1] = thread_data[0].board.move_stack[1];
}

template <typename Table>
void halve_history(Table& table) {
    int16_t* entry = reinterpret_cast<int16_t*>(&table);
    size_t count = sizeof table / sizeof(int16_t);
    for (size_t i = 0; i < count; i++) entry[i] = int16_t(entry[i] / 2);
}

void reset_for_search(ThreadData* td) {
    td->net.acc_stack[0].computed = 0;
    td->static_evals[0] = (td->board.current_pos->flags & kFlagInCheck) ? -score_infinite : evaluate(&td->net, td->board.current_pos, 0);
    // Two plies on from the last root, the killer found there at ply 2 belongs to this root.
    td->killers[0] = td->killers[2];
    td->killers[1] = 0;
    halve_history(td->main_history);
    halve_history(td->cont_history_1);
    halve_history(td->cont_history_2);
    for (int32_t k = 0; k < multi_pv_lines; k++) td->root_scores[k] = 0;
}

bool is_losing(int32_t key) { return key < key_losing_limit; }

// Late-move reduction of the root move at place i (not the line's first move).
int32_t root_reduction(const ThreadData* td, int32_t depth, int32_t i, Move move, int32_t key, Move counter,
                       bool in_check) {
    bool losing = is_losing(key);
    if (depth < 3) return 0;
    if ((move & (kMoveCapture | kMovePromotion)) && !losing) return 0;
    int32_t divisor = losing ? (in_check ? 10 : 6) : (in_check ? 4 : 1);
    int32_t place = i + 1 < lmr_moves - 1 ? i + 1 : lmr_moves - 1;
    // Amounts to whole plies of table / divisor, at least 1: an entry of 200 with divisor 1 gives
    // 264 >> 6 = 4, then 3; with divisor 4 it gives 1.
    int32_t r = (lmr_table[depth][place] / divisor + 64) >> 6;
    r = std::max(r - 1, 1);
    if (!losing) {
        Move quiet = move & ~kMoveGivesCheck;
        if (quiet == counter || quiet == td->killers[0] || (move & (kMoveGivesCheck | kMoveCastling)))
            r -= 2;
        else
            r -= key / 32767;
    }
    return std::max(r, 0);
}

// Moves the root move at place i, which scored s above alpha, up before the first move that
// scored less, keeping the scores parallel.
void raise_root_move(ThreadData* td, int32_t i, int32_t s) {
    // The scan starts at place 0, not at the line's first place, so a move of a later line can
    // overtake an earlier line. Equal scores keep their order: 25 arriving behind 30, 20, 10 goes
    // to place 1.
    int32_t j = 0;
    while (j < i && td->root_scores[j] >= s) j++;
    RootMove moved = td->root_moves[i];
    for (int32_t p = i; p > j; p--) {
        td->root_moves[p] = td->root_moves[p - 1];
        td->root_scores[p] = td->root_scores[p - 1];
    }
    td->root_moves[j] = moved;
    td->root_scores[j] = s;
}

// Searches the root moves of line k (places k, k + 1, ...) inside (alpha0, beta); returns the best score.
int32_t search_root_moves(ThreadData* td, int32_t depth, int32_t k, int32_t alpha0, int32_t beta) {
    int32_t alpha = alpha0;
    int32_t best = -score_infinite;
    Move counter = root_counter_move(td);
    bool in_check = td->board.current_pos->flags & kFlagInCheck;
    bool is_thread0 = td == thread_data;
    int32_t count = int32_t(td->root_moves_end - td->root_moves);
    for (int32_t i = k; i < count && alpha < beta; i++) {
        if (is_thread0 && currmove_flag.load(std::memory_order_relaxed))
            print_currmove(td, td->root_moves[i].move, i + 1);
        Move move = td->root_moves[i].move;
        int32_t key = root_order_key(td->root_moves[i]);
        int32_t extension = (i < 2 && (move & kMoveGivesCheck)) ? 1 : 0;
        int32_t new_depth = depth - 1 + extension;

        do_move(&td->board, move, &td->net.acc_stack[0]);
        td->board.move_stack[2] = move;
        td->static_evals[1] = -score_infinite;
        // The slot may still hold the accumulator of the previous root move.
        td->net.acc_stack[1].computed = 0;
        int32_t s;
        if (i == k) {
            s = -search(td, pv_node, 1, new_depth, -beta, -alpha, 0);
        } else {
            int32_t r = root_reduction(td, depth, i, move, key, counter, in_check);
            // Later moves need only be shown no better than alpha. With alpha 20 and beta 60 the
            // window is (20, 21); a reduced move that beats 20 is repeated at full depth, and a
            // score of 45 is then searched again in (20, 60) for its exact value.
            s = -search(td, cut_node, 1, new_depth - r, -alpha - 1, -alpha, 0);
            if (r > 0 && new_depth > 0 && s > alpha) s = -search(td, cut_node, 1, new_depth, -alpha - 1, -alpha, 0);
            if (alpha < s && s < beta) s = -search(td, pv_node, 1, new_depth, -beta, -alpha, 0);
        }
        td->root_scores[i] = s;
        td->board.current_pos--;

        if (s > alpha) {
            raise_root_move(td, i, s);
            alpha = best = td->root_scores[k];
        } else {
            best = std::max(best, s);
        }
    }
    return best;
}

// One principal-variation line at depth d, re-searched with wider windows until it fits.
void search_line(ThreadData* td, int32_t depth, int32_t k) {
    td->sel_depth = 0;
    AspirationWindow window = initial_window(depth, td->root_scores[k]);
    for (;;) {
        int32_t best = search_root_moves(td, depth, k, window.alpha, window.beta);
        if (window.alpha < best && best < window.beta) break;
        widen_window(window, best);
    }
    // An assignment, so it must come before finish_iteration adds the finishing-order weight.
    td->vote = (int64_t(depth) << vote_depth_shift) + (int64_t(td->root_scores[0] + score_infinite) << vote_score_shift);
}

// Playing-strength delay: waits a multiple of the iteration's time, never past the soft deadline.
void strength_delay(int64_t started) {
    int64_t elapsed = now_ms() - started + 1;
    // The factor is about 12 at strength 99 and about 131 at 50.
    double factor = std::pow(1.05, double(150 - options.strength));
    int64_t target = started + int64_t(factor * double(elapsed));
    target = std::min(target, soft_deadline);
    while (now_ms() <= target && !limits.stop_flag.load(std::memory_order_relaxed)) {
    }
}

// The first thread to complete a depth publishes it: root entry, lines, deadline test.
void publish_depth(ThreadData* td, int32_t depth) {
    int32_t old = completed_depth.exchange(depth);
    vote_weight.exchange(first_finisher_weight);
    td->vote += first_finisher_weight;
    tt_store(tt_key(*td->board.current_pos), depth, td->root_moves[0].move, tt_exact, td->root_scores[0],
             td->static_evals[0]);
    int64_t now = now_ms();
    SearchCounters sum = sum_counters();
    // A thread may finish a depth that skips one: after 7, finishing 9 prints lines for 8 and 9
    // with the same results. The best line comes last.
    for (int32_t p = old + 1; p <= depth; p++)
        for (int32_t index = multi_pv_lines - 1; index >= 0; index--)
            print_info(td, index, root_tb_score, now - search_start_ms, sum.nodes, sum.tb_hits, p, td->sel_depth);
    if (now - search_start_ms >= currmove_after_ms) currmove_flag.exchange(1);
    if (limits.go_mode.load() == go_normal && now >= soft_deadline) limits.stop_flag.exchange(1);
}

// Bookkeeping after depth d; returns the depth this thread searches next.
int32_t finish_iteration(ThreadData* td, int32_t depth) {
    // Test and publication must be one step, or two threads could both publish the same depth.
    spin_lock(depth_lock);
    if (depth > completed_depth.load()) {
        publish_depth(td, depth);
    } else {
        // Later finishers get 2046, 2045 and so on.
        td->vote += vote_weight.fetch_sub(1) - 1;
    }
    // Every fourth thread works one depth ahead: with 8 completed, thread 3 takes 10 and thread 0
    // takes 9.
    int32_t next = completed_depth.load() + 1 + (thread_index(td) % 4 == 3 ? 1 : 0);
    spin_unlock(depth_lock);
    return next;
}

}  // namespace

int32_t root_order_key(const RootMove& root_move) {
    return (root_move.move & kMoveGivesCheck) ? key_root_check : root_move.order_score;
}

AspirationWindow initial_window(int32_t depth, int32_t previous_score) {
    if (depth < window_full_width_depth) return {-score_infinite, score_infinite, window_half_width};
    return {std::max(previous_score - window_half_width, -score_infinite),
            std::min(previous_score + window_half_width, score_infinite), window_half_width};
}

// From (24, 36) with delta 6, a best of 40 gives (24, 46), while a best of 20 gives (14, 30),
// since failing low also pulls beta to the middle. Delta grows 6, 9, 13, 19, and past widest_delta
// the window opens fully.
void widen_window(AspirationWindow& window, int32_t best) {
    if (window.delta > widest_delta) {
        window.alpha = -score_infinite;
        window.beta = score_infinite;
    } else if (best >= window.beta) {
        window.beta = std::min(best + window.delta, score_infinite);
    } else {
        window.beta = (window.alpha + window.beta) / 2;
        window.alpha = std::max(best - window.delta, -score_infinite);
    }
    window.delta += window.delta / 2;
}

void* iterative_deepening(ThreadData* td) {
    bind_thread_to_node(td);
    if (td != thread_data) copy_root_snapshot(td);
    Position* volatile root = td->board.current_pos;  // kept across the abort jump
    if (setjmp(td->abort_context)) {
        // The jump skips the steps that take moves back, so current_pos may still be deep in the
        // tree.
        td->board.current_pos = root;
        return nullptr;
    }
    reset_for_search(td);
    for (int32_t depth = 1;;) {
        int64_t started = options.strength != full_strength ? now_ms() : 0;
        for (int32_t k = 0; k < multi_pv_lines; k++) search_line(td, depth, k);
        // Waits before the depth is published, so the soft-deadline test sees the delay too.
        if (options.strength != full_strength) strength_delay(started);
        int32_t next = finish_iteration(td, depth);
        if (next > limits.depth_limit || limits.stop_flag.load()) return nullptr;
        depth = next;
    }
}
