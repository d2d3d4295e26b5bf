// Alpha-beta search of the nodes below the root: node set-up, pruning, the move loop and the table store.
#include "search/search.h"

#include "board/tables.h"
#include "board/do_move.h"
#include "board/movegen.h"
#include "network/evaluate.h"
#include "search/history.h"
#include "search/node.h"
#include "search/picker.h"
#include "search/see.h"
#include "search/tt.h"

namespace {

constexpr int iir_depth = 4;
constexpr int rfp_depth = 5, rfp_margin = 55;
constexpr int null_move_depth = 4, null_move_eval_margin = 20;
constexpr int probcut_depth = 6, probcut_margin = 150;
constexpr int singular_depth = 6;
constexpr int lmp_depth = 8, futility_depth = 8, futility_margin = 65;
constexpr int cont_prune_depth = 4, see_prune_depth = 6, see_prune_margin = 75;
// No legal chess position has more than 218 moves, so the list cannot overflow.
constexpr int max_tried_quiets = 256;

inline int min_int(int a, int b) { return a < b ? a : b; }
inline int max_int(int a, int b) { return a > b ? a : b; }

inline bool is_quiet(Move m) { return !(m & (kMoveCapture | kMovePromotion)); }
inline bool is_losing_key(int32_t key) { return key < key_losing_limit; }
inline bool is_winning_key(int32_t key) { return key >= key_tt_move; }

// The side to move has a piece other than pawns and its king.
inline bool has_non_pawn_material(const Position& pos) {
    return pos.own & (pos.knights | pos.bishops | pos.rooks | pos.queens);
}

// Result of the table probe of a node.
struct Probe {
    bool hit;
    uint64_t data;
    int score;  // converted to the node
    int depth;
    StoredMove move;
};

// Null move: the same position seen from the other side, with no en passant right.
int search_null_move(ThreadData* td, int ply, int depth, int alpha, int beta, int adjusted_eval) {
    // The child is built by hand in the next stack slot, as do_move does for real moves, and the
    // caller's position stays untouched below it.
    Position* child = td->board.current_pos + 1;
    *child = *td->board.current_pos;
    flip_position(child);
    if (child->ep_file != kNoEpFile) {
        // The en passant right lapses with the pass, so its part of the key must go as well, or
        // the child would be looked up as a different position.
        child->key ^= ep_keys[child->ep_file];
        child->ep_file = kNoEpFile;
    }
    child->rule50 += 1;
    child->flags &= ~kFlagRepetition;
    td->board.current_pos = child;
    tt_prefetch(tt_key(*child));
    // The zero move tells the child that a null move led to it, which stops it from passing again.
    td->board.move_stack[ply + 2] = 0;
    td->static_evals[ply + 1] = score_none;
    td->net.acc_stack[ply + 1].computed = 0;
    // No piece moved, so the step from ply to ply + 1 must list no changes; leftovers from an
    // earlier move would spoil the child's network input.
    td->net.acc_stack[ply].change_count = 0;
    td->net.acc_stack[ply].king_moved = 0;

    // At depth 8 with adjusted_eval 250 above beta this gives 6 - 3 - 2 = 1. At 0 or below, search
    // goes straight to quiescence.
    int nd = 3 * depth / 4 - 3 - min_int(3, (adjusted_eval - beta) / 100);
    int s = -search(td, all_node, ply + 1, nd, -beta, -alpha, 0);
    td->board.current_pos--;
    return s;
}

// ProbCut: a capture that beats beta by a margin at reduced depth cuts the node. True with *result.
bool probcut(ThreadData* td, int ply, int depth, int beta, Move tt_move, uint64_t probe_key, int* result) {
    int probcut_beta = beta + probcut_margin;
    // With beta 40 and a static evaluation of 60, probcut_beta is 190 and a capture must win at
    // least 130 by exchange.
    int threshold = probcut_beta - td->static_evals[ply];
    MovePicker mp;
    init_qpicker(&mp, td, (tt_move & (kMoveCapture | kMovePromotion)) ? tt_move : 0);
    int32_t key;
    while (Move m = next_qmove(td, &mp, -1, ply, &key)) {
        int gain = piece_value[move_captured(m)];
        if (m & kMovePromotion) gain += piece_value[move_promoted(m)] - piece_value[kPawn];
        if (gain < threshold || see(td, m) < threshold) continue;

        do_move(&td->board, m, &td->net.acc_stack[ply]);
        enter_child(td, ply, m);
        int s = -search(td, all_node, ply + 1, 2, -probcut_beta, -probcut_beta + 1, 0);
        // The depth 2 search filters out failures cheaply before the real one. At probcut_depth,
        // depth - 4 is also 2, so a second search would repeat the first.
        if (s >= probcut_beta && depth != probcut_depth)
            s = -search(td, all_node, ply + 1, depth - 4, -probcut_beta, -probcut_beta + 1, 0);
        td->board.current_pos--;

        if (s >= probcut_beta) {
            // The move itself plus the depth - 4 search below it make depth - 3, the same depth
            // the caller asks of a table entry before it skips ProbCut.
            if (tt_should_replace(all_node, tt_slot_data(probe_key), depth - 3))
                tt_store(probe_key, depth - 3, m, tt_lower_bound, score_to_tt(s, ply), td->static_evals[ply]);
            *result = s;
            return true;
        }
    }
    return false;
}

}  // namespace

// Negamax: each child is searched with the window negated and swapped, and its score is negated. A
// non-zero excluded_move searches the same node at the same ply without that move, sharing
// static_evals[ply] with the outer call.
int search(ThreadData* td, int node_type, int ply, int depth, int alpha, int beta, Move excluded_move) {
    if (depth <= 0) return qsearch(td, node_type, ply, 0, alpha, beta);

    int entry_score;
    if (node_ends_at_entry(td, ply, &entry_score)) return entry_score;

    // Mate-distance pruning.
    alpha = max_int(alpha, ply - mate_value);
    // The best still possible is to mate with the next move. At ply 4 beta is at most 32761, so
    // with a mate worth 32763 already in alpha the node is cut at once.
    beta = min_int(beta, mate_value - 1 - ply);
    if (alpha >= beta) return alpha;

    const Position& pos = *td->board.current_pos;
    const bool checked = in_check(pos);

    // Transposition table.
    uint64_t probe_key = tt_key(pos);
    // Results without the excluded move get their own key, so they cannot answer for the full
    // node.
    if (excluded_move) probe_key ^= move_keys[(excluded_move >> 3) & 0xFFF];
    Probe probe{};
    int adjusted_eval = td->static_evals[ply];
    probe.hit = tt_probe(probe_key, &probe.data);
    if (probe.hit) {
        probe.data = tt_fit_fifty_move_window(probe.data, pos.rule50);
        probe.score = score_from_tt(tt_entry_score(probe.data), ply);
        probe.depth = tt_entry_depth(probe.data);
        probe.move = tt_entry_move(probe.data);
        int s = probe.score;
        if (probe.depth >= depth) {
            bool exact = tt_entry_exact(probe.data);
            // A score inside the window returns without touching the move statistics; only those
            // at or outside a bound go through tt_cut_update.
            if (exact && s > alpha && s < beta) return s;
            if (exact || (tt_entry_lower(probe.data) && s >= beta) || (tt_entry_upper(probe.data) && s <= alpha)) {
                tt_cut_update(td, ply, probe.move, s, alpha, beta, depth);
                return s;
            }
        }
        int stored_eval = tt_entry_eval(probe.data);
        td->static_evals[ply] = stored_eval;
        // adjusted_eval moves only in the direction the bound proves, and feeds the null-move
        // test. static_evals keeps the plain evaluation for the margins and the comparison across
        // plies.
        if (tt_entry_exact(probe.data) || checked) adjusted_eval = s;
        else if (tt_entry_lower(probe.data)) adjusted_eval = max_int(stored_eval, s);
        else adjusted_eval = min_int(stored_eval, s);
    }

    // In-tree tablebase probe.
    ProbeWindow window{alpha, score_none, score_infinite};
    int men = popcount(pos.occupied);
    // The tablebase judges the position with all its moves, so it cannot answer a search that
    // leaves one out.
    if (!excluded_move && men <= tb_probe_limit && (men < 5 || depth >= options.syzygy_probe_depth) &&
        pos.rule50 == 0 && pos.castling == kNoCastling) {
        int result;
        if (probe_tablebase(td, node_type, ply, &window, beta, &result)) return result;
        alpha = window.alpha;
    }
    int best_score = window.best_score;
    const int max_score = window.max_score;

    // Static evaluation.
    int static_eval = td->static_evals[ply];
    int improving;
    if (static_eval == score_none) {
        if (!checked) {
            static_eval = evaluate(&td->net, td->board.current_pos, ply);
            td->static_evals[ply] = static_eval;
            adjusted_eval = static_eval;
        }
    }
    // Compares with the same side's evaluation two plies earlier. A missing value, as when in
    // check, counts as improving, which prunes less in late-move and futility pruning.
    improving = ply < 2 || static_eval == score_none || td->static_evals[ply - 2] == score_none ||
                static_eval > td->static_evals[ply - 2];
    // The children of this node share killers[ply + 1]; clearing it drops those left by another
    // part of the tree.
    td->killers[ply + 1] = 0;

    if (!excluded_move && !checked) {
        // Internal iterative reduction.
        if (node_type != all_node && depth >= iir_depth && !probe.move) depth -= 1;

        // Reverse futility needs 55 per depth above beta: at depth 3 that is 165, or 110 when
        // improving. PV nodes skip all of this because they need an accurate score and a line.
        if (node_type != pv_node) {
            // Reverse futility.
            if (depth <= rfp_depth && static_eval - rfp_margin * (depth - improving) >= beta) return static_eval;

            if (depth >= null_move_depth) {
                // With only pawns and king, zugzwang is common and passing may be better than any
                // move, so a null-move cutoff would mislead.
                if (td->board.move_stack[ply + 1] && adjusted_eval >= beta && beta >= -mate_band &&
                    static_eval + null_move_eval_margin * depth >= beta && has_non_pawn_material(pos)) {
                    int s = search_null_move(td, ply, depth, alpha, beta, adjusted_eval);
                    // A mate found after passing is not proven for real play, so only beta is
                    // claimed.
                    if (s >= beta) return s > mate_band ? beta : s;
                }

                // A table entry deep enough that scored below the raised beta already suggests
                // ProbCut would fail, so the work is saved.
                if (depth >= probcut_depth && beta <= mate_band && beta >= -mate_band &&
                    !(probe.hit && probe.depth >= depth - 3 && probe.score < beta + probcut_margin)) {
                    Move tt_move = probe.move ? decode_stored_move(td, probe.move) : 0;
                    int result;
                    if (probcut(td, ply, depth, beta, tt_move, probe_key, &result)) return result;
                }
            }
        }
    }

    // Move loop.
    Move tt_move = probe.move ? decode_stored_move(td, probe.move) : 0;
    // Children of a cut node are all nodes and the reverse. In a PV node only the first child
    // stays PV; the later ones are expected to fail low for this side, so they start as cut nodes.
    const int first_child = node_type == pv_node ? pv_node : node_type ^ cut_node;
    const int later_child = node_type == pv_node ? cut_node : node_type ^ cut_node;
    // At depth 4 quiets stop after about 14 moves, or 22 when improving; at depth 1 after 3 or 5.
    const int late_move_count = (14 + 8 * improving) * depth / 4;
    const int see_threshold = -see_prune_margin * depth;
    const bool singular_allowed = depth >= singular_depth && !excluded_move;
    // Meaningful only on a table hit; without one probe.score is 0, and the singular test below
    // requires probe.hit.
    const int singular_beta = probe.score - 3 * depth;
    const int side = (pos.flags & kFlagBlackToMove) ? 1 : 0;
    const Move prev1 = td->board.move_stack[ply + 1], prev2 = td->board.move_stack[ply];

    MovePicker mp;
    init_picker(&mp, td, tt_move);
    Move tried_quiets[max_tried_quiets];
    int tried_count = 0;
    int move_count = 0;
    Move best_move = 0;
    bool skip_quiets = false;
    int32_t key;

    while (Move m = next_move(td, &mp, depth, ply, skip_quiets, &key)) {
        int n = ++move_count;
        // The excluded move is counted before it is skipped, so a position where it is the only
        // legal move is not taken for mate or stalemate.
        if (((m ^ excluded_move) & ~kMoveGivesCheck) == 0) continue;

        const bool quiet = is_quiet(m), losing = is_losing_key(key);
        const Move plain = m & ~kMoveGivesCheck;
        const bool refutation = plain == td->killers[ply] || (mp.counter_move && plain == mp.counter_move);
        const int piece = move_piece(m), to = move_to(m);

        // Late-move reduction.
        int r = 0;
        if (n >= 2 && depth >= 3 && (quiet || losing)) {
            static constexpr int divisors[2][2] = {{1, 4}, {6, 10}};
            // A table value of 256 gives (256 + 64) >> 6 = 5 for a quiet move out of check, and
            // (64 + 64) >> 6 = 2 in check, where the divisor is 4.
            r = (lmr_table[depth][min_int(n, lmr_moves - 1)] / divisors[losing][checked] + 64) >> 6;
            if (node_type == pv_node) r -= 1;
            r = max_int(r, 1);
            if (node_type == cut_node) r += 1;
            if (!losing) {
                if (refutation || (m & (kMoveCastling | kMoveGivesCheck))) r -= 2;
                else r -= key / history_max;
            }
            r = max_int(r, 0);
        }

        // Move pruning.
        if (best_score >= -mate_band && n >= 2) {
            // Takes effect at the next call of next_move; the present move still faces the tests
            // below.
            if (depth <= lmp_depth && quiet && !checked && n >= late_move_count) skip_quiets = true;

            int ld = depth - 1 - r;
            // ld is the depth left after reduction. At ld 3, not improving, a quiet move goes when
            // the evaluation is more than 195 below alpha.
            if (ld <= futility_depth && quiet && !(m & (kMoveCastling | kMoveGivesCheck)) && !checked &&
                !refutation && td->static_evals[ply] + futility_margin * (max_int(ld, 0) + improving) < alpha)
                continue;

            if (depth <= cont_prune_depth && quiet && !checked &&
                td->cont_history_1[side][move_piece(prev1)][move_to(prev1)][piece][to] < 0 &&
                td->cont_history_2[side][move_piece(prev2)][move_to(prev2)][piece][to] < 0)
                continue;

            // At depth 2 the threshold is -150. An exchange can lose at most the moving piece less
            // what it captures, so see is called only when that could reach the threshold.
            if (depth <= see_prune_depth && !checked && !is_winning_key(key) &&
                piece_value[move_captured(m)] - piece_value[piece] <= see_threshold && piece != kKing &&
                see(td, m) <= see_threshold)
                continue;
        }

        // Extensions.
        int e = 0;
        if (node_type == pv_node && n <= 2 && (m & kMoveGivesCheck) && !losing)
            e = is_winning_key(key) || see(td, m) >= 0;
        // Tests whether the table move stands alone. With score 50 at depth 8 the other moves are
        // searched to depth 3 against 26, and if all stay below, the table move is extended. This
        // must precede do_move, since the search starts from this same position.
        if (singular_allowed && m == tt_move && !e && probe.hit && probe.score <= mate_band &&
            probe.score >= -mate_band && tt_entry_lower(probe.data) && probe.depth >= depth - 3) {
            tt_prefetch(probe_key ^ move_keys[(tt_move >> 3) & 0xFFF]);
            int s = search(td, all_node, ply, 3 * depth / 8, singular_beta - 1, singular_beta, tt_move);
            // Otherwise another move also reached singular_beta; when that is at least beta, the
            // node is cut without searching the table move.
            if (s < singular_beta) e = 1;
            else if (singular_beta >= beta) return singular_beta;
        }

        do_move(&td->board, m, &td->net.acc_stack[ply]);
        enter_child(td, ply, m);
        int new_depth = depth - 1 + e;
        int s;
        if (n == 1) {
            s = -search(td, first_child, ply + 1, new_depth, -beta, -alpha, 0);
        } else {
            // Later moves only have to be shown no better than alpha, so they get a zero window at
            // reduced depth. A surprise is repeated at full depth, and the full window follows
            // only if the score lies strictly between alpha and beta.
            s = -search(td, later_child, ply + 1, new_depth - r, -alpha - 1, -alpha, 0);
            if (r > 0 && s > alpha) s = -search(td, later_child, ply + 1, new_depth, -alpha - 1, -alpha, 0);
            if (s > alpha && s < beta) s = -search(td, pv_node, ply + 1, new_depth, -beta, -alpha, 0);
        }
        td->board.current_pos--;

        best_score = max_int(best_score, s);
        if (s > alpha) {
            alpha = s;
            best_move = m;
            if (alpha >= beta) break;
        }
        // The break above comes first, so the list holds only quiets that failed to cut, and
        // cutoff_update gets the cutting move separately.
        if (quiet) tried_quiets[tried_count++] = m;
    }

    if (move_count == 0) return checked ? ply - mate_value : draw_value(ply);
    // Happens when the excluded move was the only legal one. Returning alpha, which is
    // singular_beta - 1, makes the caller extend that forced move.
    if (best_score == score_none) best_score = alpha;
    // The cap is a tablebase loss found on entry: heuristic scores below must not promise more.
    int result = node_type == pv_node ? min_int(best_score, max_score) : best_score;

    if (!excluded_move && alpha >= beta && is_quiet(best_move))
        cutoff_update(td, ply, best_move, tried_quiets, tried_count, depth);

    if (tt_should_replace(node_type, tt_slot_data(probe_key), depth)) {
        // A node where no move raised alpha stores an upper bound and keeps the old table move.
        uint64_t bound = !best_move ? tt_upper_bound : alpha >= beta ? tt_lower_bound : tt_exact;
        tt_store(probe_key, depth, best_move ? best_move : tt_move, bound, score_to_tt(result, ply),
                 td->static_evals[ply]);
    }
    return result;
}
