// Position-wide helpers: change of view, keys from scratch and attack tests.
#pragma once

#include "board/tables.h"
#include "board/types.h"

// Mirrors the position so that it is seen from the other side.
inline void flip_position(Position* pos) {
    const Bitboard opponent = pos->occupied ^ pos->own;
    for (int type = kOccupiedIndex; type <= kKing; ++type) pos->boards[type] = mirror_vertical(pos->boards[type]);
    pos->own = mirror_vertical(opponent);
    pos->castling = static_cast<uint16_t>((pos->castling >> 8) | (pos->castling << 8));
    pos->flags ^= kFlagBlackToMove;
    pos->key ^= side_key;
}

// Opponent pieces that attack a square, with the given occupancy for slider lines.
inline Bitboard opponent_attackers(const Position& pos, int square, Bitboard occupancy) {
    const Bitboard opponent = pos.occupied ^ pos.own;
    return opponent &
           ((knight_attacks[square] & pos.knights) | (pawn_attacks[0][square] & pos.pawns) |
            (king_attacks[square] & pos.kings) | (bishop_attacks(square, occupancy) & (pos.bishops | pos.queens)) |
            (rook_attacks(square, occupancy) & (pos.rooks | pos.queens)));
}

inline bool own_king_attacked(const Position& pos) {
    return opponent_attackers(pos, own_king_square(pos), pos.occupied) != 0;
}

// Neither side can mate: kings alone, or with one minor piece, or with bishops all on one colour.
inline bool insufficient_material(const Position& pos) {
    if (pos.pawns | pos.rooks | pos.queens) return false;
    const Bitboard light = 0x55AA55AA55AA55AAull;
    const int minors = popcount(pos.knights | pos.bishops);
    const bool bishops_one_colour = !pos.knights && (!(pos.bishops & light) || !(pos.bishops & ~light));
    return minors <= 1 || bishops_one_colour;
}

// Key of the position computed from its pieces, rights, en-passant file and side.
uint64_t compute_key(const Position& pos);
