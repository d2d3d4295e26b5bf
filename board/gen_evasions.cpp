// Check evasions: king moves, and in single check captures of the checker and blocks.
#include "board/check_info.h"
#include "board/movegen.h"
#include "board/tables.h"

namespace {

inline void add(MoveEntry*& end, Move move, int32_t key) {
    end->move = move;
    end->sort_key = key;
    ++end;
}

// Only the queen's key depends on whether the pawn pushes or captures, so the caller passes it in;
// the under-promotion keys are fixed.
inline void add_promotions(MoveEntry*& end, Move pawn_move, int32_t queen_key, bool with_underpromotions) {
    add(end, with_promotion(pawn_move, kQueen), queen_key);
    if (!with_underpromotions) return;
    add(end, with_promotion(pawn_move, kKnight), kKnightPromotionKey);
    add(end, with_promotion(pawn_move, kBishop), kBishopPromotionKey);
    add(end, with_promotion(pawn_move, kRook), kRookPromotionKey);
}

// Looks outward from the king: a bishop's attack set from the king's square meets an opposing
// bishop or queen exactly when that piece attacks the king. Pawns and knights are found the same
// way.
inline Bitboard checkers_of(const Position& pos, int king) {
    return (pos.occupied ^ pos.own) & ((bishop_attacks(king, pos.occupied) & (pos.bishops | pos.queens)) |
                                       (rook_attacks(king, pos.occupied) & (pos.rooks | pos.queens)) |
                                       (pawn_attacks[0][king] & pos.pawns) | (knight_attacks[king] & pos.knights));
}

// Captures of the checker and blocks by one piece type.
template <int Piece, typename Attacks>
inline void piece_evasions(const Position& pos, MoveEntry*& capture_end, MoveEntry*& quiet_end, const CheckInfo& info,
                           Bitboard targets, int checker, int victim, Attacks attacks) {
    // The target mask does the filtering: a move survives only if it lands on the checker or on a
    // square between it and the king. Pins are not tested, so a pinned piece's move can still be
    // listed.
    for (Bitboard pieces = pos.boards[Piece] & pos.own; pieces;) {
        const int from = pop_lowest(pieces);
        for (Bitboard b = attacks(from) & targets; b;) {
            const int to = pop_lowest(b);
            // With a single checker no other capture helps, so one victim serves the whole call;
            // the remaining targets are empty squares, and moves to them are quiet blocks.
            if (to == checker)
                add(capture_end, make_capture(Piece, from, to, victim), capture_key(victim, Piece));
            else
                add(quiet_end, make_move(Piece, from, to) | quiet_check_bit(info, Piece, from, to), 0);
        }
    }
}

}  // namespace

// The side to move must be in check, because the checker is read with lowest_square, which needs a
// non-empty board. Moves are pseudo-legal, and king moves may still lead to attacked squares.
void gen_evasions(const Position& pos, MoveEntry*& capture_end, MoveEntry*& quiet_end, bool with_underpromotions) {
    const CheckInfo info = compute_check_info(pos);
    const int king = own_king_square(pos);
    const Bitboard opponent = pos.occupied ^ pos.own;
    const Bitboard empty = ~pos.occupied;

    for (Bitboard b = king_attacks[king] & opponent; b;) {
        const int to = pop_lowest(b);
        const int victim = piece_on(pos, to);
        add(capture_end, make_capture(kKing, king, to, victim), capture_key(victim, kKing));
    }
    for (Bitboard b = king_attacks[king] & empty; b;) {
        const int to = pop_lowest(b);
        // A king gives no direct check, so this bit can only come from uncovering an own slider.
        add(quiet_end, make_move(kKing, king, to) | quiet_check_bit(info, kKing, king, to), 0);
    }

    const Bitboard checkers = checkers_of(pos, king);
    // Clearing the lowest bit leaves something only when there are two checkers. No single capture
    // or block answers both, so the king moves already added are all there is.
    if (checkers & (checkers - 1)) return;
    const int checker = lowest_square(checkers);
    const int victim = piece_on(pos, checker);
    // The checker's own square is a target also for a knight or a pawn, which no ray reaches.
    const Bitboard targets = ray_segment[king][checker] | checkers;
    const Bitboard occ = pos.occupied;

    piece_evasions<kQueen>(pos, capture_end, quiet_end, info, targets, checker, victim,
                           [occ](int s) { return queen_attacks(s, occ); });
    piece_evasions<kRook>(pos, capture_end, quiet_end, info, targets, checker, victim,
                          [occ](int s) { return rook_attacks(s, occ); });
    piece_evasions<kBishop>(pos, capture_end, quiet_end, info, targets, checker, victim,
                            [occ](int s) { return bishop_attacks(s, occ); });
    piece_evasions<kKnight>(pos, capture_end, quiet_end, info, targets, checker, victim,
                            [](int s) { return knight_attacks[s]; });

    const Bitboard pawns = pos.pawns & pos.own;
    // Not yet limited to the targets, because the double push below starts from it: to block on
    // e4, a pawn from e2 needs e3 empty, though e3 is no target.
    const Bitboard single = (pawns << 8) & empty;
    for (Bitboard b = single & targets; b;) {
        const int to = pop_lowest(b);
        const Move push = make_move(kPawn, to - 8, to);
        // A push to the last rank can block there too. It goes to the capture list, as queen
        // promotions by push do in gen_captures.
        if (to >= 56)
            add_promotions(capture_end, push, kQueenPromotionKey, with_underpromotions);
        else
            add(quiet_end, push | quiet_check_bit(info, kPawn, to - 8, to), 0);
    }
    // Reads the pawn attack table backwards from the checker, which gives the squares where an own
    // pawn could capture it.
    for (Bitboard b = pawns & pawn_attacks[1][checker]; b;) {
        const Move capture = make_capture(kPawn, pop_lowest(b), checker, victim);
        if (checker >= 56)
            add_promotions(capture_end, capture, kCaptureKeyBase + 8 * victim + kCapturePromotionBonus,
                           with_underpromotions);
        else
            add(capture_end, capture, capture_key(victim, kPawn));
    }
    // The rank 4 mask admits only pawns that started on rank 2.
    for (Bitboard b = (single << 8) & empty & kRank4 & targets; b;) {
        const int to = pop_lowest(b);
        add(quiet_end, make_move(kPawn, to - 16, to) | quiet_check_bit(info, kPawn, to - 16, to), 0);
    }
    // En passant lands behind the checker, outside the targets, so it needs its own case. It helps
    // when the pushed pawn itself gives check: for file 4 the checker stands on 36 and the capture
    // goes to 44.
    if (pos.ep_file != kNoEpFile && checker == 32 + pos.ep_file && victim == kPawn) {
        const int to = 40 + pos.ep_file;
        for (Bitboard b = pawns & ep_neighbours[0][pos.ep_file]; b;)
            add(capture_end, make_capture(kPawn, pop_lowest(b), to, kPawn) | kMoveEnPassant, kEnPassantKey);
    }
}

// Returns the end of the list, so the number of moves is the result minus list. The moves are
// pseudo-legal, and the caller provides the room.
MoveEntry* gen_all_moves(const Position& pos, MoveEntry* list) {
    MoveEntry* end = list;
    if (in_check(pos)) {
        // Both parameters refer to the same end pointer, so captures and quiet moves go into one
        // list in the order they are found, without overwriting each other.
        gen_evasions(pos, end, end, true);
    } else {
        gen_captures(pos, end);
        gen_underpromotions(pos, end);
        gen_quiets(pos, end, false, false);
    }
    return end;
}
