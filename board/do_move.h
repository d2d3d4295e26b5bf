// Making a move by copy-make on the thread's position stack.
#pragma once

#include "board/board.h"
#include "board/types.h"
#include "network/accumulator.h"

// Plays a pseudo-legal move whose gives-check bit is already right on the board's next
// slot. With a record, writes the move's feature changes into it (the network applies
// them later). Taken back by stepping current_pos back.
void do_move(Board* board, Move move, AccumulatorRecord* changes);

// Rook file that a castling move takes its rook from (standard or Chess960 rules).
inline int castling_rook_file(const Position& pos, bool kingside) {
    if (!is_chess960(pos)) return kingside ? kH1 : kA1;
    return kingside ? own_kingside_rook(pos) : own_queenside_rook(pos);
}

// Square a castling king starts from: e1 in standard chess, its own square in Chess960.
inline int castling_king_square(const Position& pos) { return is_chess960(pos) ? own_king_square(pos) : kE1; }
