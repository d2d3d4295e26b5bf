// WDL probe inside the search tree and the tablebase scores.
#pragma once

#include "board/position.h"
#include "search/thread_data.h"

// WDL value (-2..2) of the current position of td; *success 0 when the probe failed.
int tb_probe_wdl(ThreadData* td, int* success);
int tb_win_score(const Position& pos, int ply);
int tb_loss_score(const Position& pos, int ply);
