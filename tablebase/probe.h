// WDL probe inside the search tree and the tablebase scores.
#pragma once

#include "board/board.h"
#include "board/position.h"

// WDL value (-2 loss .. 2 win) of the board's current position, captures and en passant
// resolved. *success: 0 failed, 1 from the table, 2 decided by a capture (the best move
// zeroes the fifty-move counter). Leaves the position stack as it found it.
int tb_probe_wdl(Board* board, int* success);

// Scores of a tablebase win or loss at a ply: inside the mate band, with a small term for
// the side to move's material so that the search prefers simplifying wins.
int tb_win_score(const Position& pos, int ply);
int tb_loss_score(const Position& pos, int ply);
