// Training positions from game records.
#include "tools/training/training_data.h"

#include <cstdlib>

#include "network/feature_index.h"

// Replays one game and appends each position that passes the filters to the set, its feature
// indices going into one array shared by all entries. A rejected position is counted under the
// first test it fails, so the four reject counters and kept add up to positions. When a bad move
// ends the replay, entries already added stay.
void add_game_positions(const GameRecord& game, const PositionFilter& filter, TrainingSet& set, LoadFigures& figures) {
    static thread_local Board board;
    figures.games++;
    if (game.start != standard_start) figures.chess960_games++;
    bool whole = replay_game(game, &board, [&](const Position& pos, Move played, int score, int result, int ply) {
        figures.positions++;
        if (in_check(pos)) return void(figures.in_check++);
        if (played & (kMoveCapture | kMovePromotion)) return void(figures.capture++);
        if (std::abs(score) >= filter.score_limit) return void(figures.score++);
        if (ply < filter.first_ply) return void(figures.early++);
        ActiveFeatures active;
        active_features(pos, &active);
        TrainingEntry e;
        // Taken before the pushes: with first 100 and count[0] 30, perspective 1 starts at 130.
        e.first = uint32_t(set.features.size());
        for (int h = 0; h < 2; h++) {
            e.count[h] = uint8_t(active.count[h]);
            for (int i = 0; i < active.count[h]; i++) set.features.push_back(uint16_t(active.index[h][i]));
        }
        e.bucket = uint8_t(active.output_bucket);
        e.result = int8_t(result);
        e.score = int16_t(score);
        set.entries.push_back(e);
        figures.kept++;
    });
    if (!whole) figures.bad_moves++;
}
