// Move lists and move making for the tablebase searches, on a position stack.
#pragma once

#include "board/board.h"
#include "board/do_move.h"
#include "board/legality.h"
#include "board/movegen.h"

inline const Position& tb_position(const Board* board) { return *board->current_pos; }

// Makes a legal move (its gives-check bit completed first) without a change record.
inline void tb_make_move(Board* board, Move move) {
    set_gives_check(*board->current_pos, move);
    do_move(board, move, nullptr);
}
inline void tb_take_back(Board* board) { board->current_pos--; }

// Evasions with under-promotions in check; otherwise under-promotions then captures.
inline MoveEntry* tb_capture_list(const Position& pos, MoveEntry* list) {
    MoveEntry* end = list;
    if (in_check(pos)) {
        gen_evasions(pos, end, end, true);
    } else {
        gen_underpromotions(pos, end);
        gen_captures(pos, end);
    }
    return end;
}

// Every move: evasions in check; otherwise under-promotions, quiet moves (no castling), captures.
inline MoveEntry* tb_full_list(const Position& pos, MoveEntry* list) {
    MoveEntry* end = list;
    if (in_check(pos)) {
        gen_evasions(pos, end, end, true);
    } else {
        gen_underpromotions(pos, end);
        gen_quiets(pos, end, false, true);
        gen_captures(pos, end);
    }
    return end;
}
