// DTZ probe and the root probe: every root move scored by the distance to the next zeroing
// move, the root's tablebase score, and the moves that keep the result.
#include "tablebase/root_probe.h"

#include "tablebase/moves.h"
#include "tablebase/probe.h"
#include "tablebase/table.h"

namespace {

// Signed DTZ implied by a WDL value when a zeroing move decides it, and the offset added to a
// DTZ table value; indexed by WDL + 2.
constexpr int tb_wdl_dtz_base[5] = {-1, -101, 0, 101, 1};
constexpr int no_positive_score = 65535;
constexpr int fifty_move_plies = 100;

bool is_pawn_push(Move move) { return move_piece(move) == kPawn && !(move & kMoveCapture); }

// Kings alone or with one minor piece: a dead draw that needs no probe.
bool bare_material(const Position& pos) {
    const Bitboard minors = pos.knights | pos.bishops;
    return !(pos.pawns | pos.rooks | pos.queens) && !(minors & (minors - 1));
}

// Best DTZ over the moves that neither capture nor move a pawn, for the side whose DTZ the
// table does not hold.
int dtz_by_search(Board* board, int wdl, int best, MoveEntry* list, MoveEntry* end, int* success) {
    const Position& pos = tb_position(board);
    for (MoveEntry* entry = end; entry != list;) {
        const Move move = (--entry)->move;
        if ((move & kMoveCapture) || move_piece(move) == kPawn || !move_is_legal(pos, move)) continue;
        tb_make_move(board, move);
        const int r = tb_probe_dtz(board, success);
        if (r == -1 && is_checkmate(tb_position(board))) {
            best = 1;
        } else if (wdl > 0) {
            if (r < 0 && 1 - r < best) best = 1 - r;
        } else if (-r - 1 < best) {
            best = -r - 1;
        }
        tb_take_back(board);
        if (*success == 0) return 0;
    }
    return best;
}

// True when a position from the root back to the last zeroing move, at an even distance,
// repeats an earlier one.
bool history_repeated(const Board* board) {
    const Position* root = board->current_pos;
    for (const Position* p = root; p >= board->position_stack && root - p <= root->rule50; p -= 2)
        if (p->flags & kFlagRepetition) return true;
    return false;
}

}  // namespace

int tb_probe_dtz(Board* board, int* success) {
    const int wdl = tb_probe_wdl(board, success);
    if (*success == 0 || wdl == 0) return 0;
    if (*success == 2) return tb_wdl_dtz_base[wdl + 2];
    const Position& pos = tb_position(board);
    MoveEntry list[kMaxMoves];
    MoveEntry* end = list;
    int best;
    if (wdl > 0) {
        end = tb_full_list(pos, list);
        for (MoveEntry* entry = end; entry != list;) {
            const Move move = (--entry)->move;
            if (!is_pawn_push(move) || !move_is_legal(pos, move)) continue;
            tb_make_move(board, move);
            const int v = tb_probe_wdl(board, success);
            tb_take_back(board);
            if (*success == 0) return 0;
            if (v == -wdl) return tb_wdl_dtz_base[wdl + 2];
        }
        const int d = tb_probe_table(pos, wdl, success, kTbDtz);
        if (*success >= 0) return tb_wdl_dtz_base[wdl + 2] + d;
        best = 2147483647;
    } else {
        const int d = tb_probe_table(pos, wdl, success, kTbDtz);
        if (*success >= 0) return tb_wdl_dtz_base[wdl + 2] - d;
        best = tb_wdl_dtz_base[wdl + 2];
        end = tb_full_list(pos, list);
    }
    return dtz_by_search(board, wdl, best, list, end, success);
}

int32_t tb_root_probe(Board* board, const Move* moves, int count, bool fifty_move_rule, uint8_t* keep) {
    int success = 1;
    const int dtz = tb_probe_dtz(board, &success);
    if (success == 0) return tb_root_probe_failed;
    int32_t scores[kMaxMoves];
    for (int i = 0; i < count; i++) {
        do_move(board, moves[i], nullptr);
        const Position& next = tb_position(board);
        int v;
        if (bare_material(next)) {
            v = 0;
        } else if (dtz > 0 && is_checkmate(next)) {
            v = 1;
        } else if (next.rule50 != 0) {
            const int r = tb_probe_dtz(board, &success);
            v = r < 0 ? 1 - r : r > 0 ? -r - 1 : 0;
        } else {
            const int w = tb_probe_wdl(board, &success);
            v = tb_wdl_dtz_base[2 - w];
        }
        tb_take_back(board);
        if (success == 0) return tb_root_probe_failed;
        scores[i] = v;
    }

    const Position& root = tb_position(board);
    const int rule50 = root.rule50;
    int32_t root_score = 0;
    if (dtz > 0) root_score = fifty_move_rule && dtz + rule50 > fifty_move_plies ? 0 : tb_win_score(root, 0);
    else if (dtz < 0) root_score = fifty_move_rule && rule50 - dtz > fifty_move_plies ? 0 : tb_loss_score(root, 0);

    tb_root_filter(dtz, rule50, history_repeated(board), scores, count, keep);
    return root_score;
}

void tb_root_filter(int dtz, int rule50, bool repeated, const int32_t* scores, int count, uint8_t* keep) {
    int best = dtz > 0 ? no_positive_score : 0;
    for (int i = 0; i < count; i++)
        if (dtz > 0 ? scores[i] > 0 && scores[i] < best : scores[i] < best) best = scores[i];
    // A win keeps the moves that still win in time: any winning move when the fifty-move rule
    // leaves room and the game has not repeated, otherwise the fastest.
    int limit = best;
    if (dtz > 0 && !repeated && best + rule50 <= 99) limit = 99 - rule50;
    // A loss keeps every move while the rule cannot save it, else the moves that resist longest.
    const bool filter_loss = dtz < 0 && rule50 - 2 * best >= fifty_move_plies;
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const int s = scores[i];
        keep[i] = dtz > 0 ? s > 0 && s <= limit : dtz < 0 ? !filter_loss || s == best : s == 0;
        kept += keep[i];
    }
    if (kept == 0)
        for (int i = 0; i < count; i++) keep[i] = 1;
}
