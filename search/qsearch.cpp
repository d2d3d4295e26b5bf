// Quiescence search: captures, promotions and first-level quiet checks (evasions in check) below the leaves.
#include "board/do_move.h"
#include "board/movegen.h"
#include "network/evaluate.h"
#include "search/node.h"
#include "search/picker.h"
#include "search/search.h"
#include "search/see.h"
#include "search/tt.h"

namespace {

// Depth drops by one per ply, and at this depth a node out of check returns its static evaluation.
// Nodes in check go on, since their evaluation says nothing about a mate.
constexpr int depth_floor = -17;

// Largest gain a capture of each piece type can bring, for delta pruning.
constexpr int32_t delta_value[8] = {0, 162, 391, 418, 570, 1059, 0, 0};

// Marks a best move that is only the stand-pat score raising alpha.
constexpr Move stand_pat_mark = ~Move(0);

// Filter of the move loop outside check: true when m is not worth searching.
bool skip_move(ThreadData* td, int node_type, int ply, Move m, Move tt_move, int stand_pat, int alpha) {
    const int piece = move_piece(m), captured = move_captured(m), to = move_to(m);
    const bool capture = m & kMoveCapture, promotion = m & kMovePromotion, check = m & kMoveGivesCheck;
    // Delta pruning: with stand_pat 100, a gain of 391 and alpha 500, the capture reaches at most
    // 491 and is dropped.
    if (node_type != pv_node && capture && !promotion && !check && m != tt_move && stand_pat >= -mate_band &&
        stand_pat + delta_value[captured] < alpha)
        return true;
    if (!capture && !promotion && m != tt_move) {
        int side = (td->board.current_pos->flags & kFlagBlackToMove) ? 1 : 0;
        // The move made from ply is stored at ply + 2, so p1 is the move that led to this node and
        // p2 the one before it. A quiet move goes only when its history after both is negative.
        Move p1 = td->board.move_stack[ply + 1], p2 = td->board.move_stack[ply];
        if (td->cont_history_1[side][move_piece(p1)][move_to(p1)][piece][to] < 0 &&
            td->cont_history_2[side][move_piece(p2)][move_to(p2)][piece][to] < 0)
            return true;
    }
    if (check) return piece_value[piece] > piece_value[captured] && see(td, m) < 0;
    // Captures need a strict gain: an even exchange is dropped too, while a check above is kept at
    // see 0. The material comparison comes first to spare the see call.
    if (capture && !promotion) return piece_value[piece] >= piece_value[captured] && see(td, m) <= 0;
    return false;
}

}  // namespace

int qsearch(ThreadData* td, int node_type, int ply, int depth, int alpha, int beta) {
    int entry_score;
    if (node_ends_at_entry(td, ply, &entry_score)) return entry_score;

    const Position& pos = *td->board.current_pos;
    const bool checked = in_check(pos);
    if (depth <= depth_floor && !checked) return evaluate(&td->net, td->board.current_pos, ply);
    // False at the first level and in check, where quiet checks or all evasions are searched.
    // Those nodes use table depth 0, the others -1, so a narrower search does not answer for a
    // wider one.
    const bool deep = !checked && depth != 0;

    // Transposition table.
    uint64_t data;
    StoredMove stored = 0;
    int stand_pat = td->static_evals[ply];
    const uint64_t table_key = tt_key(pos);
    if (tt_probe(table_key, &data)) {
        data = tt_fit_fifty_move_window(data, pos.rule50);
        int s = int16_t(score_from_tt(tt_entry_score(data), ply));
        int sd = tt_entry_depth(data);
        if (sd >= (deep ? -1 : 0)) {
            if (tt_entry_exact(data) || (tt_entry_lower(data) && s >= beta) || (tt_entry_upper(data) && s <= alpha))
                return s;
        }
        int stored_eval = tt_entry_eval(data);
        // static_evals keeps the plain evaluation while stand_pat may take the table score. With
        // evaluation 30, a lower bound of 80 gives stand_pat 80, but an upper bound of 80 leaves
        // 30.
        td->static_evals[ply] = stored_eval;
        bool refines = tt_entry_exact(data) || (tt_entry_lower(data) && s > stored_eval) ||
                       (tt_entry_upper(data) && s < stored_eval);
        stand_pat = refines ? s : stored_eval;
        stored = tt_entry_move(data);
    }

    // Tablebase probe.
    ProbeWindow window{alpha, score_none, score_infinite};
    int men = popcount(pos.occupied);
    // Syzygy results assume no castling rights and a fresh fifty-move count, hence the last two
    // tests.
    if (men <= tb_probe_limit && (men < 5 || options.syzygy_probe_depth == 0) && pos.rule50 == 0 &&
        pos.castling == kNoCastling) {
        int result;
        if (probe_tablebase(td, node_type, ply, &window, beta, &result)) return result;
        alpha = window.alpha;
    }
    int best_score = window.best_score;
    const int max_score = window.max_score;

    const Move tt_move = stored ? decode_stored_move(td, stored) : 0;
    Move best_move = 0;

    // Stand pat.
    if (!checked) {
        if (td->static_evals[ply] == score_none) {
            stand_pat = evaluate(&td->net, td->board.current_pos, ply);
            td->static_evals[ply] = stand_pat;
        }
        // best_score may already hold a tablebase win, which a lower stand pat must not replace.
        best_score = best_score > stand_pat ? best_score : stand_pat;
        if (best_score > alpha) {
            alpha = best_score;
            best_move = tt_move ? tt_move : stand_pat_mark;
        }
    }

    if (alpha < beta) {
        const int child_type = node_type == pv_node ? pv_node : node_type ^ cut_node;
        MovePicker mp;
        init_qpicker(&mp, td, tt_move);
        int move_count = 0;
        int32_t key;
        while (Move m = next_qmove(td, &mp, deep ? -1 : 0, ply, &key)) {
            ++move_count;
            // Nothing is skipped until some score is above the lost band, so in check the evasions
            // are searched until one holds.
            if (best_score >= -mate_band) {
                if (checked) {
                    if (move_count > 1 && piece_value[move_piece(m)] > piece_value[move_captured(m)] && see(td, m) < 0)
                        continue;
                } else if (skip_move(td, node_type, ply, m, tt_move, stand_pat, alpha)) {
                    continue;
                }
            }

            do_move(&td->board, m, &td->net.acc_stack[ply]);
            enter_child(td, ply, m);
            int s = -qsearch(td, child_type, ply + 1, depth - 1, -beta, -alpha);
            // Stepping the pointer back is the whole undo; pos refers to the parent's stack slot
            // and stays valid throughout.
            td->board.current_pos--;

            if (s > best_score) best_score = s;
            if (s > alpha) {
                alpha = s;
                best_move = m;
                if (alpha >= beta) break;
            }
        }
        // Only evasions are generated completely. Out of check an empty list may just mean no
        // captures, so it does not prove stalemate.
        if (checked && move_count == 0) return ply - mate_value;
    }

    int result = node_type == pv_node && max_score < best_score ? max_score : best_score;
    uint64_t old = tt_slot_data(table_key);
    // The slot is read again because the child searches may have rewritten it. An entry of the
    // current age from the main search, depth 1 or more, is kept.
    if (!(tt_current_age(old) && tt_entry_depth(old) >= 1)) {
        uint64_t bound = !best_move ? tt_upper_bound : alpha < beta ? tt_exact : tt_lower_bound;
        // When no move raised alpha, the earlier table move is stored again rather than lost.
        Move move = best_move && best_move != stand_pat_mark ? best_move : tt_move;
        tt_store(table_key, deep ? -1 : 0, move, bound, score_to_tt(result, ply), td->static_evals[ply]);
    }
    return result;
}
