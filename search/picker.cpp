/*
 * Runs move picking as a state machine whose whole state lives in the MovePicker. An init function
 * empties both lists and sets the first stage; each call to next_move or next_qmove then loops
 * over the stages until one yields a move, or returns 0 at the end. Lists are filled only when
 * their stage is reached and are used up by repeated selection of the best entry. Quiet moves are
 * scored once, from the history tables and the squares the opponent's cheaper pieces attack.
 */
#include "search/picker.h"

#include "board/legality.h"
#include "board/movegen.h"
#include "board/tables.h"
#include "search/remembered_move.h"
#include "search/see.h"

namespace {

enum Stage {
    stage_tt,
    stage_generate,
    stage_good_captures,
    stage_killer,
    stage_counter,
    stage_generate_quiets,
    stage_quiets,
    stage_bad_captures,
    stage_underpromotions,
    stage_remaining,
    qstage_tt,
    qstage_generate,
    qstage_captures,
    qstage_quiets,
};

constexpr int underpromotion_depth = 9;

// Entries compare by sort key, then by move word, as one signed 64-bit number.
inline int64_t order_value(const MoveEntry& e) { return int64_t(uint64_t(int64_t(e.sort_key)) << 32 | e.move); }

// The range must not be empty, since the first entry is read unconditionally. Equal sort keys are
// settled by the larger move word, which keeps the order deterministic.
MoveEntry* best_entry(MoveEntry* begin, MoveEntry* end) {
    MoveEntry* best = begin;
    int64_t best_value = order_value(*begin);
    for (MoveEntry* e = begin + 1; e < end; ++e) {
        int64_t v = order_value(*e);
        if (v > best_value) best_value = v, best = e;
    }
    return best;
}

// Takes the entry out of the list; the order inside the list does not matter.
inline MoveEntry take(MoveEntry* e, MoveEntry*& end) {
    // Copied first, because the last entry then overwrites this slot. The list must hold at least
    // one entry.
    MoveEntry taken = *e;
    *e = *--end;
    return taken;
}

// The gives-check bit is left out, as one copy of a move may carry it and another may not.
inline bool same_move(Move a, Move b) { return ((a ^ b) & ~kMoveGivesCheck) == 0; }

// Expects a legal move: a king capture is accepted outright because the target cannot be defended
// then. Taking a piece of equal or higher value skips the costlier exchange evaluation.
inline bool is_good_capture(const ThreadData* td, Move m) {
    int piece = move_piece(m);
    return piece == kKing || piece_value[piece] <= piece_value[move_captured(m)] || see(td, m) >= 0;
}

// Adds to the keys the generator left, so it must run just once per generated list.
void score_quiets(const ThreadData* td, MovePicker* mp, int ply) {
    if (mp->quiets_end == mp->quiets) return;
    Threats threats = compute_threats(*td->board.current_pos);
    for (MoveEntry* e = mp->quiets; e < mp->quiets_end; ++e) e->sort_key += score_quiet_move(td, e->move, ply, threats);
}

// A remembered quiet move (killer or counter) that can be played here.
bool usable_refutation(const ThreadData* td, const MovePicker* mp, Move m, bool skip_quiets) {
    // Such a move comes from another position, so it must first fit the pieces on this board
    // before its legality is tested.
    return m && !same_move(m, mp->tt_move) && !skip_quiets && quiet_move_pseudo_legal(td, m) &&
           move_is_legal(*td->board.current_pos, m);
}

}  // namespace

void init_picker(MovePicker* mp, const ThreadData* td, Move tt_move) {
    mp->captures_end = mp->captures;
    mp->quiets_end = mp->quiets;
    mp->tt_move = tt_move;
    mp->counter_move = 0;
    mp->stage = stage_tt;
    mp->in_check = td->board.current_pos->flags & kFlagInCheck;
}

void init_qpicker(MovePicker* mp, const ThreadData* td, Move tt_move) {
    init_picker(mp, td, tt_move);
    // Must follow init_picker, which sets the first stage of the other form.
    mp->stage = qstage_tt;
}

Move next_move(ThreadData* td, MovePicker* mp, int depth, int ply, bool skip_quiets, int32_t* key) {
    const Position& pos = *td->board.current_pos;
    for (;;) {
        switch (mp->stage) {
        case stage_tt:
            // The stage moves on before the return, so the next call resumes with generation. The
            // table move is handed out without a legality test here; later stages drop its
            // duplicate.
            mp->stage = stage_generate;
            if (mp->tt_move) {
                *key = key_tt_move;
                return mp->tt_move;
            }
            break;

        case stage_generate:
            if (mp->in_check)
                gen_evasions(&td->board, mp->captures_end, mp->quiets_end, depth >= underpromotion_depth);
            else
                gen_captures(&td->board, mp->captures_end);
            mp->stage = stage_good_captures;
            break;

        case stage_good_captures:
            while (mp->captures_end != mp->captures) {
                MoveEntry* e = best_entry(mp->captures, mp->captures_end);
                // The best key is already too low, so no untried good capture is left.
                if (e->sort_key <= key_last_bad) break;
                Move m = e->move;
                if (same_move(m, mp->tt_move) || !move_is_legal(pos, m)) {
                    take(e, mp->captures_end);
                    continue;
                }
                if (is_good_capture(td, m)) {
                    *key = take(e, mp->captures_end).sort_key;
                    set_gives_check(pos, m);
                    return m;
                }
                // A losing capture stays in the list for a later stage. The unsigned sum wraps:
                // the largest key, 2147483647, becomes -2047483646, just below key_losing_limit,
                // and the smallest that gets here, 2147483392, becomes -2047483901, still above
                // key_underpromotion_top. The shift is equal for all, so their order is kept.
                e->sort_key = int32_t(uint32_t(e->sort_key) + uint32_t(bad_capture_bias));
            }
            // In check the evasion generator has filled the quiet list already, so the killer,
            // counter and quiet generation stages are passed over.
            if (!mp->in_check) {
                mp->stage = stage_killer;
            } else if (skip_quiets) {
                mp->stage = stage_bad_captures;
            } else {
                score_quiets(td, mp, ply);
                mp->stage = stage_quiets;
            }
            break;

        case stage_killer: {
            mp->stage = stage_counter;
            Move k = td->killers[ply];
            if (usable_refutation(td, mp, k, skip_quiets)) {
                set_gives_check(pos, k);
                *key = key_refutation;
                return k;
            }
            break;
        }

        case stage_counter: {
            mp->stage = stage_generate_quiets;
            // enter_child stores the move made from ply at index ply + 2, so ply + 1 holds the
            // move that led to this node. At ply 3 that is index 4, written by the parent at ply
            // 2.
            Move prev = td->board.move_stack[ply + 1];
            int side = (pos.flags & kFlagBlackToMove) ? 1 : 0;
            Move c = td->counter_moves[side][move_piece(prev)][move_from(prev)][move_to(prev)];
            // Kept even when it is not returned, so that the quiet stage can compare against the
            // same move.
            mp->counter_move = c;
            if (c != td->killers[ply] && usable_refutation(td, mp, c, skip_quiets)) {
                set_gives_check(pos, c);
                *key = key_refutation;
                return c;
            }
            break;
        }

        case stage_generate_quiets:
            if (skip_quiets) {
                mp->stage = stage_bad_captures;
                break;
            }
            gen_quiets(&td->board, mp->quiets_end, false, false);
            score_quiets(td, mp, ply);
            mp->stage = stage_quiets;
            break;

        case stage_quiets:
            // Tested again on each call, since the caller may start skipping quiets halfway
            // through the list.
            if (skip_quiets || mp->quiets_end == mp->quiets) {
                mp->stage = stage_bad_captures;
                break;
            }
            {
                MoveEntry e = take(best_entry(mp->quiets, mp->quiets_end), mp->quiets_end);
                Move plain = e.move & ~kMoveGivesCheck;
                // Outside check these two had their turn in their own stages. In check those
                // stages did not run, so the moves must not be dropped. The break leaves only the
                // switch, and the loop tries the next entry.
                if (!mp->in_check && (plain == td->killers[ply] || plain == mp->counter_move)) break;
                if (same_move(e.move, mp->tt_move) || !move_is_legal(pos, e.move)) break;
                *key = e.sort_key;
                return e.move;
            }

        case stage_bad_captures: {
            if (mp->captures_end == mp->captures) {
                mp->stage = stage_underpromotions;
                break;
            }
            MoveEntry* best = best_entry(mp->captures, mp->captures_end);
            // Under-promotions stay in the list and are played last, in stage_remaining.
            if (best->sort_key <= key_underpromotion_top) {
                mp->stage = stage_underpromotions;
                break;
            }
            MoveEntry e = take(best, mp->captures_end);
            if (same_move(e.move, mp->tt_move) || !move_is_legal(pos, e.move)) break;
            set_gives_check(pos, e.move);
            *key = e.sort_key;
            return e.move;
        }

        case stage_underpromotions:
            // In check the same depth test was already passed to gen_evasions.
            if (depth >= underpromotion_depth && !mp->in_check) gen_underpromotions(&td->board, mp->captures_end);
            mp->stage = stage_remaining;
            break;

        case stage_remaining: {
            // The stage does not change here, so further calls keep returning 0.
            if (mp->captures_end == mp->captures) return 0;
            MoveEntry e = take(best_entry(mp->captures, mp->captures_end), mp->captures_end);
            if (same_move(e.move, mp->tt_move) || !move_is_legal(pos, e.move)) break;
            set_gives_check(pos, e.move);
            *key = e.sort_key;
            return e.move;
        }

        default:
            return 0;
        }
    }
}

// Unlike next_move, this form does not set losing captures aside; the caller has to filter them.
// It also asks for no under-promotions when generating evasions.
Move next_qmove(ThreadData* td, MovePicker* mp, int check_switch, int ply, int32_t* key) {
    const Position& pos = *td->board.current_pos;
    for (;;) {
        switch (mp->stage) {
        case qstage_tt:
            mp->stage = qstage_generate;
            if (mp->tt_move) {
                *key = key_tt_move;
                return mp->tt_move;
            }
            break;

        case qstage_generate:
            if (mp->in_check)
                gen_evasions(&td->board, mp->captures_end, mp->quiets_end, false);
            else
                gen_captures(&td->board, mp->captures_end);
            mp->stage = qstage_captures;
            break;

        case qstage_captures:
            if (mp->captures_end == mp->captures) {
                // In check the quiet list already holds the evasions; otherwise it stays empty
                // unless quiet checks are wanted.
                if (check_switch >= 0 && !mp->in_check) gen_quiets(&td->board, mp->quiets_end, true, true);
                score_quiets(td, mp, ply);
                mp->stage = qstage_quiets;
                break;
            }
            {
                MoveEntry e = take(best_entry(mp->captures, mp->captures_end), mp->captures_end);
                if (same_move(e.move, mp->tt_move) || !move_is_legal(pos, e.move)) break;
                set_gives_check(pos, e.move);
                *key = e.sort_key;
                return e.move;
            }

        case qstage_quiets: {
            if (mp->quiets_end == mp->quiets) return 0;
            MoveEntry e = take(best_entry(mp->quiets, mp->quiets_end), mp->quiets_end);
            if (same_move(e.move, mp->tt_move) || !move_is_legal(pos, e.move)) break;
            *key = e.sort_key;
            return e.move;
        }

        default:
            return 0;
        }
    }
}

Threats compute_threats(const Position& pos) {
    uint64_t opp = pos.occupied ^ pos.own;
    uint64_t p = pos.pawns & opp;
    Threats t;
    // The opponent's pawns attack towards lower squares: from 36 they hit 29 and 27. The masks
    // drop captures that wrap round the board edge, such as 39 - 7 = 32.
    t.pawn = ((p >> 7) & 0x00FEFEFEFEFEFEFEull) | ((p >> 9) & 0x007F7F7F7F7F7F7Full);
    t.minor = t.pawn;
    for (uint64_t b = pos.knights & opp; b; b &= b - 1) t.minor |= knight_attacks[lowest_square(b)];
    for (uint64_t b = pos.bishops & opp; b; b &= b - 1) t.minor |= bishop_attacks(lowest_square(b), pos.occupied);
    t.rook = t.minor;
    for (uint64_t b = pos.rooks & opp; b; b &= b - 1) t.rook |= rook_attacks(lowest_square(b), pos.occupied);
    // Not masked with own: score_quiet_move looks up only the moving piece's from square.
    t.threatened = (pos.rooks & t.minor) | ((pos.knights | pos.bishops) & t.pawn) | (pos.queens & t.rook);
    return t;
}

namespace {

constexpr int32_t queen_escape = 40000, rook_escape = 20000, minor_escape = 10000;
constexpr int32_t queen_danger = -32000, rook_danger = -16000, minor_danger = -8000;

}  // namespace

// Continuation history counts double: main history 100 with continuations 50 and -20 gives 100 + 2
// * 30 = 160. A queen leaving a threatened square for one outside threats.rook then gets 40160;
// moving onto an attacked square gives -31840, whether or not she was threatened.
int32_t score_quiet_move(const ThreadData* td, Move move, int ply, const Threats& threats) {
    int side = (td->board.current_pos->flags & kFlagBlackToMove) ? 1 : 0;
    int p = move_piece(move), from = move_from(move), to = move_to(move);
    Move prev1 = td->board.move_stack[ply + 1], prev2 = td->board.move_stack[ply];
    int32_t score = td->main_history[side][p][from][to] +
                    2 * (td->cont_history_1[side][move_piece(prev1)][move_to(prev1)][p][to] +
                         td->cont_history_2[side][move_piece(prev2)][move_to(prev2)][p][to]);

    uint64_t from_bb = 1ull << from, to_bb = 1ull << to;
    bool escaping = threats.threatened & from_bb;
    // The threat sets nest (pawn within minor within rook), so each piece gets a bonus or a malus, never both.
    switch (p) {
    case kQueen:
        if (!(threats.rook & to_bb)) score += escaping ? queen_escape : 0;
        else score += queen_danger;
        break;
    case kRook:
        if (!(threats.minor & to_bb)) score += escaping ? rook_escape : 0;
        else score += rook_danger;
        break;
    case kKnight:
    case kBishop:
        if (!(threats.pawn & to_bb)) score += escaping ? minor_escape : 0;
        else score += minor_danger;
        break;
    default:
        break;
    }
    return score;
}
