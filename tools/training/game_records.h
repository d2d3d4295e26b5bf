// Self-play game records: the opening's moves, then one move and the search's score per ply, with
// the game's result. Files are plain sequences of records, appended one game at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/types.h"

// Scores at or beyond this bound are mates (stored clamped to it).
constexpr int16_t record_mate_score = 32000;

struct GameRecord {
    int result = 0;                  // for white: 1 win, 0 draw, -1 loss
    std::vector<uint16_t> opening;   // random plies, not scored
    std::vector<uint16_t> moves;     // played by the search
    std::vector<int16_t> scores;     // the search's score of each played move, side to move's view
};

// A move as from | to << 6 | promotion << 12, squares in white's view (a1 = 0), promotion 0 or
// 1..4 for knight..queen; the same as its UCI text.
uint16_t encode_move_text(const std::string& text);
std::string decode_move_text(uint16_t code);

// Layout of one record: uint8 opening plies, uint8 result + 1, uint16 played plies, the opening's
// move codes (uint16 each), then per played ply the move code and the score (int16), little-endian.
void append_record(std::string& bytes, const GameRecord& game);

// Reads every complete record of a file; *complete_bytes gets the length they fill (a cut-off last
// record, from an interrupted run, is left out). False when the file cannot be read.
bool read_records(const std::string& path, std::vector<GameRecord>& games, uint64_t* complete_bytes);

// Plays a recorded move on the board (its current position moves to the next slot and is then
// copied back to slot 0, so that games of any length fit). Returns the move, or kNoMove (and
// plays nothing) when it is not legal.
Move play_recorded_move(Board* board, uint16_t code);

// The board at the start position.
void start_board(Board* board);

