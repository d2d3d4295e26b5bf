// Gives-check, legality and checkmate tests.
#pragma once

#include "board/board.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/types.h"


// Sets the gives-check bit of a pseudo-legal move when it checks; never clears it.
void set_gives_check(const Position& pos, Move& move);

// Occupancy and opponent pieces after a move, for the king-safety tests.
struct AfterMove {
    Bitboard occupancy;
    Bitboard opponent;
};

inline AfterMove after_move(const Position& pos, Move move) {
    const Bitboard to = square_bit(move_to(move));
    AfterMove after{(pos.occupied & ~square_bit(move_from(move))) | to, (pos.occupied ^ pos.own) & ~to};
    if (move & kMoveEnPassant) {
        const Bitboard captured = square_bit(move_to(move) - 8);
        after.occupancy ^= captured;
        after.opponent ^= captured;
    }
    return after;
}

inline bool slider_attacks_square(const Position& pos, const AfterMove& after, int square) {
    return (after.opponent & (((pos.rooks | pos.queens) & rook_attacks(square, after.occupancy)) |
                              ((pos.bishops | pos.queens) & bishop_attacks(square, after.occupancy)))) != 0;
}

inline bool step_attacks_square(const Position& pos, const AfterMove& after, int square) {
    return (after.opponent & ((pos.knights & knight_attacks[square]) | (pos.pawns & pawn_attacks[0][square]) |
                              (pos.kings & king_attacks[square]))) != 0;
}

// True when a pseudo-legal move leaves the mover's king safe. In check, the move must
// come from the evasion generator.
// True when no opponent slider stands on the king's lines: then no move other than a
// king move or en passant can expose the king.
[[gnu::always_inline]] inline bool king_lines_clear(const Position& pos, int king) {
    const Bitboard opponent = pos.occupied ^ pos.own;
    return !(opponent &
             (((pos.rooks | pos.queens) & rook_rays[king]) | ((pos.bishops | pos.queens) & bishop_rays[king])));
}

bool king_move_is_legal(const Position& pos, Move move);
bool en_passant_is_legal(const Position& pos, Move move);

[[gnu::always_inline]] inline bool move_is_legal(const Position& pos, Move move) {
    if (move_piece(move) == kKing) return king_move_is_legal(pos, move);
    if (move & kMoveEnPassant) return en_passant_is_legal(pos, move);
    const int king = own_king_square(pos);
    // Otherwise only the line from the king through the from square can open (a checker
    // is captured or blocked by an evasion): with no opponent slider on the king's lines,
    // or for a move off every king line or along its line, the move is safe, and one
    // slider lookup along that line decides the rest.
    if (king_lines_clear(pos, king)) return true;
    const uint32_t line = ray_direction[king][move_from(move)];
    if (line == kNotAligned || line == ray_direction[king][move_to(move)]) return true;
    const AfterMove after = after_move(pos, move);
    const bool straight = line < kFirstDiagonalDirection;
    const Bitboard sliders = after.opponent & (straight ? pos.rooks | pos.queens : pos.bishops | pos.queens);
    if (!sliders) return true;
    const Bitboard attacks = straight ? rook_attacks(king, after.occupancy) : bishop_attacks(king, after.occupancy);
    return (attacks & sliders) == 0;
}

// Own pieces that stand alone between the own king and an opponent slider on its line.
inline Bitboard pinned_pieces(const Position& pos, int king) {
    if (king_lines_clear(pos, king)) return 0;
    const Bitboard opponent = pos.occupied ^ pos.own;
    Bitboard pinned = 0;
    const Bitboard rook_first = rook_attacks(king, pos.occupied) & pos.own;
    for (Bitboard snipers = rook_attacks(king, pos.occupied ^ rook_first) & opponent & (pos.rooks | pos.queens);
         snipers;)
        pinned |= ray_segment[king][pop_lowest(snipers)] & rook_first;
    const Bitboard bishop_first = bishop_attacks(king, pos.occupied) & pos.own;
    for (Bitboard snipers = bishop_attacks(king, pos.occupied ^ bishop_first) & opponent & (pos.bishops | pos.queens);
         snipers;)
        pinned |= ray_segment[king][pop_lowest(snipers)] & bishop_first;
    return pinned;
}

// move_is_legal for many moves of one position: the pinned pieces are found once. The
// same preconditions; the same answers.
[[gnu::always_inline]] inline bool move_is_legal(const Position& pos, Move move, int king, Bitboard pinned) {
    if (move_piece(move) == kKing) return king_move_is_legal(pos, move);
    if (move & kMoveEnPassant) return en_passant_is_legal(pos, move);
    const int from = move_from(move);
    return !((pinned >> from) & 1) || ray_direction[king][from] == ray_direction[king][move_to(move)];
}

// Extended form for moves of any origin (remembered moves): every attacker type is tested.
inline bool move_is_legal_full(const Position& pos, Move move) {
    if (move_piece(move) == kKing) return king_move_is_legal(pos, move);
    const AfterMove after = after_move(pos, move);
    const int king = own_king_square(pos);
    return !step_attacks_square(pos, after, king) && !slider_attacks_square(pos, after, king);
}

// The legal moves of pos in generation order, each with its gives-check bit; returns the
// list's end (a list holds kMaxMoves entries).
MoveEntry* gen_legal_moves(const Position& pos, MoveEntry* list);

inline bool has_legal_move(const Position& pos) {
    MoveEntry list[kMaxMoves];
    return gen_legal_moves(pos, list) != list;
}

// True when the side to move is in check and has no legal move.
bool is_checkmate(const Position& pos);
bool is_checkmate(Board* board);
