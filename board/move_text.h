// UCI move text.
#pragma once

#include "board/types.h"

struct MoveText {
    char text[6];  // 4 or 5 characters and a terminating zero
};

// Text of a move played from pos; castling is king-takes-rook under UCI_Chess960.
MoveText move_to_uci(Move move, const Position& pos);

// Move word that a UCI token describes in pos, read as the "position" command reads
// its moves (squares in white's view, castling as king to g1/c1 or king takes rook).
// *rest is set to the character after the token. Returns kNoMove for a bad token.
Move move_from_uci(const Position& pos, const char* token, const char** rest);

// The legal move (with its gives-check bit) that equals move, or kNoMove.
Move find_legal_move(const Position& pos, Move move);
