// Captures, queen promotions and under-promotions.
#include "board/movegen.h"
#include "board/tables.h"

namespace {

// Pawn captures onto the last rank are left out here because the promotion code adds them;
// otherwise they would appear twice, once without a promotion piece.
constexpr Bitboard kPawnCaptureTargets = ~(kRank1 | kRank8);

// Advances the caller's own end pointer and checks no limit, so the list must have room for every
// move added.
inline void add(MoveEntry*& end, Move move, int32_t key) {
    end->move = move;
    end->sort_key = key;
    ++end;
}

// Captures of one piece type; attacks(square) gives its attack set.
template <int Piece, typename Attacks>
inline void piece_captures(const Position& pos, MoveEntry*& end, Bitboard targets, Attacks attacks) {
    for (Bitboard pieces = pos.boards[Piece] & pos.own; pieces;) {
        const int from = pop_lowest(pieces);
        for (Bitboard b = attacks(from) & targets; b;) {
            const int to = pop_lowest(b);
            const int victim = piece_on(pos, to);
            add(end, make_capture(Piece, from, to, victim), capture_key(victim, Piece));
        }
    }
}

// Walks target squares, not pawns, and finds the pawn by undoing the shift: target 35 with shift 7
// comes from 28. Two pawns that hit the same square arrive through separate calls with different
// shifts.
inline void pawn_captures(const Position& pos, MoveEntry*& end, Bitboard targets, int shift) {
    for (Bitboard b = targets; b;) {
        const int to = pop_lowest(b);
        const int victim = piece_on(pos, to);
        add(end, make_capture(kPawn, to - shift, to, victim), capture_key(victim, kPawn));
    }
}

// The excluded file is where pawns that wrap round the board edge land: h4 (31) shifted by 9 gives
// 40, which is a6, so shift 9 needs the a-file masked out.
inline Bitboard pawns_up(Bitboard pawns, int shift, Bitboard excluded_file) {
    return (pawns << shift) & ~excluded_file;
}

// Promotion targets: pushes, captures toward the h-file, captures toward the a-file.
struct PromotionTargets {
    // Kept as three sets because one square may be reached from several directions, and the set
    // tells which shift (8, 9 or 7) leads back to the pawn.
    Bitboard push, right, left;
};

inline PromotionTargets promotion_targets(const Position& pos, Bitboard seventh_rank_pawns) {
    const Bitboard opponent = pos.occupied ^ pos.own;
    return {(seventh_rank_pawns << 8) & ~pos.occupied, pawns_up(seventh_rank_pawns, 9, kFileA) & opponent,
            pawns_up(seventh_rank_pawns, 7, kFileH) & opponent};
}

constexpr int kUnderPromotions[3] = {kKnight, kBishop, kRook};
// Runs parallel to kUnderPromotions: the same index gives the piece and its sort key.
constexpr int32_t kUnderPromotionKeys[3] = {kKnightPromotionKey, kBishopPromotionKey, kRookPromotionKey};

inline void add_underpromotions(MoveEntry*& end, Move pawn_move) {
    for (int i = 0; i < 3; ++i) add(end, with_promotion(pawn_move, kUnderPromotions[i]), kUnderPromotionKeys[i]);
}

}  // namespace

// Appends pseudo-legal moves: neither pins nor attacks on the king's new square are tested. The
// gives-check bit is not set here, yet do_move relies on it, so it must be settled before one of
// these moves is played.
void gen_captures(const Position& pos, MoveEntry*& end) {
    const Bitboard occ = pos.occupied;
    const Bitboard opponent = occ ^ pos.own;
    piece_captures<kKing>(pos, end, opponent, [](int s) { return king_attacks[s]; });
    piece_captures<kQueen>(pos, end, opponent, [occ](int s) { return queen_attacks(s, occ); });
    piece_captures<kRook>(pos, end, opponent, [occ](int s) { return rook_attacks(s, occ); });
    piece_captures<kBishop>(pos, end, opponent, [occ](int s) { return bishop_attacks(s, occ); });
    piece_captures<kKnight>(pos, end, opponent, [](int s) { return knight_attacks[s]; });

    const Bitboard pawns = pos.pawns & pos.own;
    pawn_captures(pos, end, pawns_up(pawns, 9, kFileA) & opponent & kPawnCaptureTargets, 9);
    pawn_captures(pos, end, pawns_up(pawns, 7, kFileH) & opponent & kPawnCaptureTargets, 7);

    if (pos.ep_file != kNoEpFile) {
        // The target is on rank 6 in the mover's view, so file 4 gives 44. That square is empty,
        // which is why the victim is given as a pawn and not looked up with piece_on.
        const int to = 40 + pos.ep_file;
        for (Bitboard b = pawns & ep_neighbours[0][pos.ep_file]; b;)
            add(end, make_capture(kPawn, pop_lowest(b), to, kPawn) | kMoveEnPassant, kEnPassantKey);
    }

    const Bitboard seventh = pawns & kRank7;
    if (!seventh) return;
    const PromotionTargets targets = promotion_targets(pos, seventh);
    for (Bitboard b = targets.push; b;) {
        const int to = pop_lowest(b);
        add(end, with_promotion(make_move(kPawn, to - 8, to), kQueen), kQueenPromotionKey);
    }
    // Each shift belongs to the target set at the same index: a capture to h8 (63) from the
    // right-hand set starts on 63 - 9 = 54, g7.
    const int shifts[2] = {9, 7};
    const Bitboard capture_targets[2] = {targets.right, targets.left};
    for (int side = 0; side < 2; ++side) {
        for (Bitboard b = capture_targets[side]; b;) {
            const int to = pop_lowest(b);
            const int victim = piece_on(pos, to);
            add(end, with_promotion(make_capture(kPawn, to - shifts[side], to, victim), kQueen),
                kCaptureKeyBase + 8 * victim + kCapturePromotionBonus);
        }
    }
}

// Uses the same target squares as the queen promotions of gen_captures, with three moves for each.
// A pawn on g7 that can push to g8 and capture on h8 adds six.
void gen_underpromotions(const Position& pos, MoveEntry*& end) {
    const Bitboard seventh = pos.pawns & pos.own & kRank7;
    if (!seventh) return;
    const PromotionTargets targets = promotion_targets(pos, seventh);
    for (Bitboard b = targets.push; b;) {
        const int to = pop_lowest(b);
        add_underpromotions(end, make_move(kPawn, to - 8, to));
    }
    const int shifts[2] = {9, 7};
    const Bitboard capture_targets[2] = {targets.right, targets.left};
    for (int side = 0; side < 2; ++side) {
        for (Bitboard b = capture_targets[side]; b;) {
            const int to = pop_lowest(b);
            add_underpromotions(end, make_capture(kPawn, to - shifts[side], to, piece_on(pos, to)));
        }
    }
}
