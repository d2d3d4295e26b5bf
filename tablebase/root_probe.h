// The tablebase probe of the root position, and the DTZ probe it is built on.
#pragma once

#include <cstdint>

#include "board/board.h"

constexpr int32_t tb_root_probe_failed = -32767;

// Signed distance to the next zeroing move of the board's current position: positive when
// the side to move wins (1 + DTZ; 101 + DTZ for a win the fifty-move rule spoils), negative
// when it loses, 0 for a draw. *success 0 when a probe failed.
int tb_probe_dtz(Board* board, int* success);

// Scores the root (the board's current position) by its tablebase result and marks the moves
// that keep it: keep[i] = 1 for moves[i], `moves` being the root's legal moves (at most
// kMaxMoves). fifty_move_rule: a win or loss that the fifty-move rule spoils scores as a draw.
// Returns the root score, or tb_root_probe_failed with `keep` unwritten. Leaves the position
// stack as it found it.
int32_t tb_root_probe(Board* board, const Move* moves, int count, bool fifty_move_rule, uint8_t* keep);

// The root filter on the moves' scores (see tb_root_probe): keep[i] = 1 for the moves kept;
// every move is kept when none would be. repeated: a position since the last zeroing move, at
// an even distance from the root, repeats an earlier one.
void tb_root_filter(int dtz, int rule50, bool repeated, const int32_t* scores, int count, uint8_t* keep);
