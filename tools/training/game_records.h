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

// A game from the usual start with standard castling; other starts are Chess960 start numbers.
constexpr int standard_start = -1;

struct GameRecord {
    int start = standard_start;      // or a Chess960 start number, 0..959, with Chess960 castling
    int result = 0;                  // for white: 1 win, 0 draw, -1 loss
    std::vector<uint16_t> opening;   // random plies, not scored
    std::vector<uint16_t> moves;     // played by the search
    std::vector<int16_t> scores;     // the search's score of each played move, side to move's view
};

// A move as from | to << 6 | promotion << 12, squares in white's view (a1 = 0), promotion 0 or
// 1..4 for knight..queen; the same as its UCI text (Chess960 castling as king takes rook).
uint16_t encode_move_text(const std::string& text);
std::string decode_move_text(uint16_t code);

// Files come in two layouts, told apart by their first bytes.
// The compact layout starts with the four bytes of record_file_magic; per record: uint16 start
// (0xFFFF the usual start), uint8 opening plies, uint8 result + 1, uint16 played plies, then each
// move (opening and played) as one byte, its index among the position's legal moves ordered by
// their codes, then each played ply's score as a zigzag varint of its difference from minus the
// score before it (the first from 0). Little-endian. About 2.5 bytes a position before compression.
// The first layout (usual start only): uint8 opening plies, uint8 result + 1, uint16 played plies,
// the opening's move codes (uint16 each), then per played ply the move code and the score (int16).
constexpr char record_file_magic[4] = {'\xff', 'K', 'G', '2'};

// Appends one record in the compact layout; false (and nothing appended) when a move of the game is
// not legal. A new file starts with record_file_magic.
bool append_record(std::string& bytes, const GameRecord& game);

// Reads every complete record of a file of either layout; *complete_bytes gets the length they fill
// (a cut-off last record, from an interrupted run, is left out), *compact whether the file has the
// compact layout. False when the file cannot be read or a record names a move that is not legal.
bool read_records(const std::string& path, std::vector<GameRecord>& games, uint64_t* complete_bytes,
                  bool* compact = nullptr);

// Plays a recorded move on the board (its current position moves to the next slot and is then
// copied back to slot 0, so that games of any length fit). Returns the move, or kNoMove (and
// plays nothing) when it is not legal.
Move play_recorded_move(Board* board, uint16_t code);

// The board at a game's start position (standard_start or a Chess960 start number).
void start_board(Board* board, int start = standard_start);

// The FEN of a game's start position.
std::string start_fen(int start);
