// Quiet moves with their gives-check bits, and castling.
#include "board/check_info.h"
#include "board/do_move.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"

namespace {

// Squares of targets that give check when reached from `from`: direct checks, and any
// square off the line to the opponent king when the piece shields an own slider.
inline Bitboard checking_targets(const CheckInfo& info, int piece, int from, Bitboard targets) {
    Bitboard checks = targets & info.direct[piece];
    if (info.blockers & square_bit(from)) {
        const uint32_t line = ray_direction[info.enemy_king][from];
        for (Bitboard b = targets; b;) {
            const int to = pop_lowest(b);
            if (ray_direction[info.enemy_king][to] != line) checks |= square_bit(to);
        }
    }
    return checks;
}

// Appends base | to for every target; pawn pushes (push_distance 8 or 16) also put
// their from square into the word.
inline void add_quiets(MoveEntry*& end, Move base, int push_distance, Bitboard targets, Bitboard checks) {
    for (Bitboard b = targets; b;) {
        const int to = pop_lowest(b);
        const Move from_bits = push_distance ? static_cast<Move>((to - push_distance) << 3) : 0;
        end->move = base | from_bits | static_cast<Move>(to << 9) | static_cast<Move>(((checks >> to) & 1) << 25);
        end->sort_key = 0;
        ++end;
    }
}

template <int Piece, typename Attacks>
inline void piece_quiets(const Position& pos, MoveEntry*& end, const CheckInfo& info, bool checks_only,
                         Attacks attacks) {
    const Bitboard empty = ~pos.occupied;
    for (Bitboard pieces = pos.boards[Piece] & pos.own; pieces;) {
        const int from = pop_lowest(pieces);
        Bitboard targets = attacks(from) & empty;
        const Bitboard checks = checking_targets(info, Piece, from, targets);
        if (checks_only) targets = checks;
        add_quiets(end, make_move(Piece, from, 0), 0, targets, checks);
    }
}

// Pawn pushes by `distance` (8 or 16) to the given targets.
inline void pawn_pushes(MoveEntry*& end, const CheckInfo& info, bool checks_only, Bitboard targets, int distance) {
    Bitboard checks = targets & info.direct[kPawn];
    for (Bitboard shields = (targets >> distance) & info.blockers; shields;) {
        const int from = pop_lowest(shields);
        checks |= checking_targets(info, kPawn, from, square_bit(from + distance));
    }
    if (checks_only) targets = checks;
    add_quiets(end, kPawn, distance, targets, checks);
}

// Rank-1 squares from one file to another, both included.
inline Bitboard rank1_span(int a, int b) {
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    return (Bitboard{2} << high) - (Bitboard{1} << low);
}

}  // namespace

// Squares between king and rook in standard chess, which must be empty.
constexpr Bitboard kStandardKingsidePath = square_bit(kF1) | square_bit(kG1);
constexpr Bitboard kStandardQueensidePath = square_bit(kB1) | square_bit(kC1) | square_bit(kD1);

bool castling_allowed(const Position& pos, bool kingside) {
    const int right = kingside ? own_kingside_rook(pos) : own_queenside_rook(pos);
    if (right == kNoRookFile) return false;
    if (!is_chess960(pos) && (pos.occupied & (kingside ? kStandardKingsidePath : kStandardQueensidePath)))
        return false;  // the usual early answer
    const int rook_from = castling_rook_file(pos, kingside);
    const int king_from = castling_king_square(pos);
    const Bitboard king_and_rook = square_bit(king_from) | square_bit(rook_from);
    if (!(pos.kings & pos.own & square_bit(king_from)) || !(pos.rooks & pos.own & square_bit(rook_from))) return false;
    const int king_to = kingside ? kG1 : kC1;
    const int rook_to = kingside ? kF1 : kD1;
    const Bitboard must_be_empty = (rank1_span(king_from, king_to) | rank1_span(rook_from, rook_to)) & ~king_and_rook;
    if (pos.occupied & must_be_empty) return false;
    // The destination is tested even when the king already stands there: the castling rook
    // may have shielded it along the rank.
    const Bitboard occupancy = pos.occupied ^ king_and_rook;
    for (Bitboard path = (rank1_span(king_from, king_to) & ~square_bit(king_from)) | square_bit(king_to); path;)
        if (opponent_attackers(pos, pop_lowest(path), occupancy)) return false;
    return true;
}

Move castling_check_bit(const Position& pos, Move move) {
    const bool kingside = move_to(move) == kG1;
    const int rook_from = castling_rook_file(pos, kingside);
    const int rook_to = kingside ? kF1 : kD1;
    const Bitboard occupancy =
        (pos.occupied ^ square_bit(move_from(move)) ^ square_bit(rook_from)) | square_bit(move_to(move));
    return rook_attacks(rook_to, occupancy) & pos.kings & ~pos.own ? kMoveGivesCheck : 0;
}

Move castling_move(const Position& pos, bool kingside) {
    const Move move = make_move(kKing, castling_king_square(pos), kingside ? kG1 : kC1) | kMoveCastling;
    return move | castling_check_bit(pos, move);
}

namespace {

// The quiet moves of the pieces and pawns; compiled once per checks_only value.
template <bool ChecksOnly>
void gen_piece_quiets(const Position& pos, MoveEntry*& end) {
    const bool checks_only = ChecksOnly;
    const CheckInfo info = compute_check_info(pos);
    const Bitboard occ = pos.occupied;
    piece_quiets<kKing>(pos, end, info, checks_only, [](int s) { return king_attacks[s]; });
    piece_quiets<kQueen>(pos, end, info, checks_only, [occ](int s) { return queen_attacks(s, occ); });
    piece_quiets<kRook>(pos, end, info, checks_only, [occ](int s) { return rook_attacks(s, occ); });
    piece_quiets<kBishop>(pos, end, info, checks_only, [occ](int s) { return bishop_attacks(s, occ); });
    piece_quiets<kKnight>(pos, end, info, checks_only, [](int s) { return knight_attacks[s]; });

    const Bitboard single = ((pos.pawns & pos.own) << 8) & ~occ;
    pawn_pushes(end, info, checks_only, single & ~kRank8, 8);
    pawn_pushes(end, info, checks_only, (single << 8) & ~occ & kRank4, 16);
}

}  // namespace

void gen_quiets(const Position& pos, MoveEntry*& end, bool checks_only, bool skip_castling) {
    if (checks_only)
        gen_piece_quiets<true>(pos, end);
    else
        gen_piece_quiets<false>(pos, end);
    if (skip_castling) return;
    for (const bool kingside : {false, true}) {
        if (castling_allowed(pos, kingside)) {
            end->move = castling_move(pos, kingside);
            end->sort_key = 0;
            ++end;
        }
    }
}
