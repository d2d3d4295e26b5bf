// The position stack of one line of play: the game's recent positions, then one slot per ply
// of a search, made and taken back by copy-make, with the moves that led to them.
#pragma once

#include "board/types.h"

constexpr int kMaxPly = 1024;
constexpr int kPositionStackSize = 1124;
constexpr int kMoveStackSize = kMaxPly + 2;  // move of ply p at p + 2; 0 and 1 are game moves

// The game part of the position stack ends at this slot; the slots above it are the
// search's, one per ply.
constexpr int kLastGameSlot = kPositionStackSize - kMaxPly - 1;

struct Board {
    Position position_stack[kPositionStackSize];
    Position* current_pos;
    Move move_stack[kMoveStackSize];
};
