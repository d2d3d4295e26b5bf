// WDL probe: the stored value with captures and en passant resolved by a small capture
// search whose leaves are table probes; and the scores the search gives tablebase results.
#include "tablebase/probe.h"

#include "tablebase/moves.h"
#include "tablebase/table.h"

namespace {

constexpr int no_capture = -3;

bool is_tried_capture(const Position& pos, Move move) { return (move & kMoveCapture) && move_is_legal(pos, move); }

// Alpha-beta over captures only; the stand-pat value is the table's. *success only falls to 0.
int tb_capture_search(Board* board, int alpha, int beta, int* success) {
    MoveEntry list[kMaxMoves];
    const Position& pos = tb_position(board);
    for (MoveEntry* entry = tb_capture_list(pos, list); entry != list;) {
        const Move move = (--entry)->move;
        if (!is_tried_capture(pos, move)) continue;
        tb_make_move(board, move);
        const int v = -tb_capture_search(board, -beta, -alpha, success);
        tb_take_back(board);
        if (*success == 0) return 0;
        if (v > alpha) {
            if (v >= beta) return v;
            alpha = v;
        }
    }
    const int v = tb_probe_table(pos, 0, success, kTbWdl);
    return alpha > v ? alpha : v;
}

// True when the side to move has a legal move besides en passant (list holds its captures).
bool has_other_legal_move(const Position& pos, MoveEntry* list, MoveEntry* end) {
    for (MoveEntry* entry = end; entry != list;) {
        const Move move = (--entry)->move;
        if (!(move & kMoveEnPassant) && move_is_legal(pos, move)) return true;
    }
    if (in_check(pos)) return false;
    MoveEntry* quiet_end = end;
    gen_quiets(pos, quiet_end, false, true);
    for (MoveEntry* entry = quiet_end; entry != end;)
        if (move_is_legal(pos, (--entry)->move)) return true;
    return false;
}

int tb_material(const Position& pos) {
    auto balance = [&](Bitboard pieces) { return popcount(pieces & pos.own) - popcount(pieces & ~pos.own); };
    return 100 * balance(pos.pawns) + 300 * balance(pos.knights) + 300 * balance(pos.bishops) +
           500 * balance(pos.rooks) + 1000 * balance(pos.queens);
}

// A fifth of the material balance, limited to -200..200.
int tb_material_term(const Position& pos) {
    const int m = tb_material(pos) / 5;
    return m < -200 ? -200 : m > 200 ? 200 : m;
}

constexpr int tb_win_base = 32526;

}  // namespace

int tb_probe_wdl(Board* board, int* success) {
    *success = 1;
    MoveEntry list[kMaxMoves];
    const Position& pos = tb_position(board);
    MoveEntry* const end = tb_capture_list(pos, list);
    int best_capture = no_capture, best_ep = no_capture;
    for (MoveEntry* entry = end; entry != list;) {
        const Move move = (--entry)->move;
        if (!is_tried_capture(pos, move)) continue;
        tb_make_move(board, move);
        const int v = -tb_capture_search(board, -2, -best_capture, success);
        tb_take_back(board);
        if (*success == 0) return 0;
        if (v > best_capture) {
            if (v == 2) {
                *success = 2;
                return 2;
            }
            if (move & kMoveEnPassant) best_ep = v > best_ep ? v : best_ep;
            else best_capture = v;
        }
    }
    const int v = tb_probe_table(pos, 0, success, kTbWdl);
    if (*success == 0) return 0;
    if (best_ep > best_capture) {
        if (best_ep > v) {
            *success = 2;
            return best_ep;
        }
        best_capture = best_ep;
    }
    if (best_capture >= v) {
        *success = best_capture > 0 ? 2 : 1;
        return best_capture;
    }
    // The table ignores en passant: a drawn position whose only legal move is the en passant
    // capture is no stalemate, its value is that capture's.
    if (best_ep > no_capture && v == 0) {
        if (has_other_legal_move(pos, list, end)) return 0;
        *success = 2;
        return best_ep;
    }
    return v;
}

int tb_win_score(const Position& pos, int ply) { return tb_win_base + tb_material_term(pos) - ply; }
int tb_loss_score(const Position& pos, int ply) { return -tb_win_base + tb_material_term(pos) + ply; }
