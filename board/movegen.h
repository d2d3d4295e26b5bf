// Pseudo-legal move generators. Each appends MoveEntry records at the end pointer
// it is given and advances it; a list holds at most kMaxMoves entries.
#pragma once

#include "board/types.h"
#include "board/board.h"

// Sort keys.
constexpr int32_t kCaptureKeyBase = 0x7fffff00;
constexpr int32_t kEnPassantKey = 0x7fffff0e;
constexpr int32_t kQueenPromotionKey = 0x7fffff36;
constexpr int32_t kCapturePromotionBonus = 54;
constexpr int32_t kKnightPromotionKey = static_cast<int32_t>(0x80000002u);
constexpr int32_t kBishopPromotionKey = static_cast<int32_t>(0x80000000u);
constexpr int32_t kRookPromotionKey = static_cast<int32_t>(0x80000001u);

constexpr int32_t capture_key(int victim, int attacker) { return kCaptureKeyBase + 8 * victim + (7 - attacker); }

void gen_captures(const Position& pos, MoveEntry*& end);
void gen_underpromotions(const Position& pos, MoveEntry*& end);
void gen_quiets(const Position& pos, MoveEntry*& end, bool checks_only, bool skip_castling);
void gen_evasions(const Position& pos, MoveEntry*& capture_end, MoveEntry*& quiet_end, bool with_underpromotions);

inline void gen_captures(Board* board, MoveEntry*& end) { gen_captures(*board->current_pos, end); }
inline void gen_underpromotions(Board* board, MoveEntry*& end) { gen_underpromotions(*board->current_pos, end); }
inline void gen_quiets(Board* board, MoveEntry*& end, bool checks_only, bool skip_castling) {
    gen_quiets(*board->current_pos, end, checks_only, skip_castling);
}
inline void gen_evasions(Board* board, MoveEntry*& capture_end, MoveEntry*& quiet_end, bool with_underpromotions) {
    gen_evasions(*board->current_pos, capture_end, quiet_end, with_underpromotions);
}

// All pseudo-legal moves in the search's generation order: evasions in check (with
// under-promotions), otherwise captures, under-promotions and quiet moves. Captures and
// promotions do not carry their gives-check bit yet.
MoveEntry* gen_all_moves(const Position& pos, MoveEntry* list);

// Castling test shared by the generator and the test of remembered moves: the right
// exists, king and rook stand on their squares, the squares between are empty and no
// square the king crosses or lands on is attacked once king and rook have left their squares.
// The side must not be in check.
bool castling_allowed(const Position& pos, bool kingside);

// The castling move word with its gives-check bit.
Move castling_move(const Position& pos, bool kingside);

// Gives-check bit of a castling move.
Move castling_check_bit(const Position& pos, Move move);
