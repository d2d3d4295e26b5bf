// What a quiet move needs to know to tell whether it gives check: the squares from
// which each piece type attacks the opponent king, and the own pieces whose move
// uncovers an own slider's line to it.
#pragma once

#include "board/tables.h"
#include "board/types.h"

struct CheckInfo {
    Bitboard direct[8];  // by piece type; the king gives no direct check
    Bitboard blockers;   // own pieces alone between the opponent king and an own slider
    int enemy_king;
};

inline Bitboard line_blockers(Bitboard first_hits, Bitboard behind, Bitboard sliders, int king) {
    Bitboard blockers = 0;
    for (Bitboard snipers = behind & sliders & ~first_hits; snipers;)
        blockers |= ray_segment[king][pop_lowest(snipers)] & first_hits;
    return blockers;
}

inline CheckInfo compute_check_info(const Position& pos) {
    CheckInfo info;
    const int k = opponent_king_square(pos);
    const Bitboard occ = pos.occupied;
    const Bitboard rook_lines = rook_attacks(k, occ);
    const Bitboard bishop_lines = bishop_attacks(k, occ);
    info.enemy_king = k;
    info.direct[kNoPiece] = 0;
    info.direct[kPawn] = pawn_attacks[1][k];
    info.direct[kKnight] = knight_attacks[k];
    info.direct[kBishop] = bishop_lines;
    info.direct[kRook] = rook_lines;
    info.direct[kQueen] = bishop_lines | rook_lines;
    info.direct[kKing] = 0;
    info.direct[kOwnIndex] = 0;
    info.blockers = 0;
    const Bitboard rook_first = rook_lines & pos.own;
    if (rook_first)
        info.blockers |=
            line_blockers(rook_first, rook_attacks(k, occ ^ rook_first), pos.own & (pos.rooks | pos.queens), k);
    const Bitboard bishop_first = bishop_lines & pos.own;
    if (bishop_first)
        info.blockers |=
            line_blockers(bishop_first, bishop_attacks(k, occ ^ bishop_first), pos.own & (pos.bishops | pos.queens), k);
    return info;
}

// Gives-check bit of a quiet (non-castling) move.
inline Move quiet_check_bit(const CheckInfo& info, int piece, int from, int to) {
    const bool direct = (info.direct[piece] >> to) & 1;
    const bool uncovers =
        ((info.blockers >> from) & 1) && ray_direction[info.enemy_king][to] != ray_direction[info.enemy_king][from];
    return direct || uncovers ? kMoveGivesCheck : 0;
}
