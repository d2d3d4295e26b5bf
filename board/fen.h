// Reading a FEN text into a position.
#pragma once

#include "board/types.h"

// Fills pos from a FEN text (which may end with a line end) and returns true, or returns false,
// with pos undefined and *refusal (when given) saying why, for a board that cannot be searched:
// a board field that does not describe 64 squares, not exactly one king a side, more than 16 men
// a side, a pawn on the first or last rank, or the side not to move in check. The other fields
// are taken as far as they make sense: a missing or unreadable field means white to move, no
// castling, no en passant and clock 0; a castling right whose king or rook is not in place, and
// an en-passant square without a pushed pawn or a pawn to capture, are dropped; a clock above
// the largest is held at it. chess960 selects the castling rules (Chess960 or standard) that the
// position keeps for all its moves.
bool parse_fen(const char* text, Position* pos, bool chess960, const char** refusal = nullptr);
