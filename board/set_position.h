// Setting thread 0's position from a "position" command.
#pragma once

#include "board/types.h"

struct ThreadData;

constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Returned by set_position when the FEN is refused; the thread's positions are untouched.
constexpr int kPositionRefused = -1;

// Sets the thread's position stack from a FEN and a list of UCI moves (null when the
// command had none); both texts may end with the line end. Returns the number of
// moves applied, halved, or kPositionRefused for a FEN that describes no legal
// position. The move list stops at the first token that is not a legal move; the
// moves before it stay made.
int set_position(ThreadData* td, const char* fen, const char* moves);
