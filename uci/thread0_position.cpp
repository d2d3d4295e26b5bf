// Thread 0's position, as "position", "go" and the benchmark set it.
#include "board/set_position.h"
#include "search/memory.h"
#include "uci/engine_hooks.h"

namespace {
int32_t last_game_moves = 0;
}

// A refused FEN leaves the position, and so the game's move count, as they were.
int set_position_of_thread0(const char* fen, const char* moves) {
    int result = set_position(thread_data, fen, moves);
    if (result != kPositionRefused) last_game_moves = result;
    return last_game_moves;
}
