// Setting a board from a FEN and a list of moves, as a "position" command does.
#pragma once

#include "board/board.h"
#include "board/types.h"

constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Returned by set_position when the FEN is refused; the board is untouched.
constexpr int kPositionRefused = -1;

// What set_position could not take from a "position" text.
struct PositionReport {
    const char* refusal = nullptr;   // why the FEN was refused
    const char* bad_move = nullptr;  // the token the move list stopped at, inside the moves text
};

// Sets the board's position stack from a FEN and a list of UCI moves (null when the
// command had none); both texts may end with the line end. chess960 selects the castling
// rules, which the positions keep. Returns the number of moves applied, halved, or
// kPositionRefused for a FEN that cannot be searched (see parse_fen). The move list stops
// at the first token that is not a legal move; the moves before it stay made. The report,
// when given, says why the FEN was refused or where the list stopped.
int set_position(Board* board, const char* fen, const char* moves, bool chess960, PositionReport* report = nullptr);
