// Reading a FEN text into a position.
#pragma once

#include "board/types.h"

// Largest half-move clock a FEN may carry; larger values are refused.
constexpr int kMaxHalfmoveClock = 9999;

// Fills pos from a FEN text (which may end with a line end) and returns true, or
// returns false and leaves pos undefined when the text does not describe a legal
// position: bad board field, missing or extra kings, more than 16 men a side, pawns
// on the first or last rank, the side not to move in check, castling rights without
// king and rook on their squares, an impossible en-passant square, or a bad half-move
// clock. chess960 selects the castling rules (Chess960 or standard) that the position
// keeps for all its moves.
bool parse_fen(const char* text, Position* pos, bool chess960);
