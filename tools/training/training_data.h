// Training positions taken from self-play game records: filtered, turned into the engine's own
// feature indices, with the search's score and the game's result from the side to move's view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/training/game_records.h"

struct TrainingEntry {
    uint32_t first;          // the position's first feature in TrainingSet::features
    uint8_t count[2];        // features of perspective 0 (side to move), then of perspective 1
    uint8_t bucket;          // output bucket
    int8_t result;           // game result for the side to move: 1, 0, -1
    int16_t score;           // search score, side to move's view
};

struct TrainingSet {
    std::vector<uint16_t> features;
    std::vector<TrainingEntry> entries;
};

// Which positions are kept: not in check, best move neither a capture nor a promotion, the score
// inside a bound (no mates), not among the first plies of a game.
struct PositionFilter {
    int first_ply = 16;         // plies from the start position, random opening included
    int score_limit = 3000;
};

struct LoadFigures {
    int64_t games = 0, chess960_games = 0, positions = 0, kept = 0;
    int64_t in_check = 0, capture = 0, score = 0, early = 0, bad_moves = 0;
};

// Adds the kept positions of one game.
void add_game_positions(const GameRecord& game, const PositionFilter& filter, TrainingSet& set, LoadFigures& figures);

// Calls visit(pos, score, result for the side to move, ply from the start) for every played position
// of a game, before its move is made; stops at a move that is not legal (false).
template <typename Visit>
bool replay_game(const GameRecord& game, Board* board, Visit visit) {
    start_board(board, game.start);
    for (uint16_t m : game.opening)
        if (play_recorded_move(board, m) == kNoMove) return false;
    for (size_t i = 0; i < game.moves.size(); i++) {
        int ply = int(game.opening.size() + i);
        int result = ply % 2 == 0 ? game.result : -game.result;
        Position before = *board->current_pos;
        Move played = play_recorded_move(board, game.moves[i]);
        if (played == kNoMove) return false;
        visit(before, played, int(game.scores[i]), result, ply);
    }
    return true;
}
