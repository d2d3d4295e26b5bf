// Static exchange evaluation: the capture sequence on one square, least valuable attacker first.
#include "search/see.h"

#include "board/tables.h"

namespace {

// One entry per capture, and a board holds at most 32 men.
constexpr int max_exchange = 34;

inline uint64_t lowest_bit(uint64_t b) { return b & (0 - b); }

}  // namespace

int see(const ThreadData* td, Move move) {
    const Position& pos = *td->board.current_pos;
    int piece = move_piece(move), captured = move_captured(move);
    // A legal king capture cannot be answered on that square, so the captured value stands.
    if (piece == kKing) return piece_value[captured];

    int to = move_to(move);
    uint64_t occupied = pos.occupied;
    uint64_t diagonal = pos.bishops | pos.queens, straight = pos.rooks | pos.queens;
    uint64_t attackers = (pawn_attacks[1][to] & pos.pawns & pos.own) |
                         (pawn_attacks[0][to] & pos.pawns & ~pos.own) | (knight_attacks[to] & pos.knights) |
                         (bishop_attacks(to, occupied) & diagonal) | (rook_attacks(to, occupied) & straight) |
                         (king_attacks[to] & pos.kings);

    int gain[max_exchange];
    gain[0] = piece_value[captured];
    int standing;  // value of the piece now standing on the destination
    if (move & kMovePromotion) {
        // A pawn taking a rook and becoming a queen gains 500 + 1000 - 100 = 1400, and the queen
        // is then at risk.
        gain[0] += piece_value[move_promoted(move)] - piece_value[kPawn];
        standing = piece_value[move_promoted(move)];
    } else {
        standing = piece_value[piece];
    }

    uint64_t from_bb = 1ull << move_from(move);
    attackers &= ~from_bb;
    occupied &= ~from_bb;
    // Lifting the mover may uncover a slider behind it on the same line. Knights are left out,
    // since they never stand on a line with their destination.
    if (piece == kBishop || piece == kQueen || piece == kPawn) attackers |= bishop_attacks(to, occupied) & diagonal & occupied;
    if (piece == kRook || piece == kQueen || piece == kPawn) attackers |= rook_attacks(to, occupied) & straight & occupied;

    uint64_t side = pos.occupied ^ pos.own;  // the opponent recaptures first
    int i = 0;
    static constexpr uint64_t Position::*by_type[] = {nullptr, &Position::pawns, &Position::knights,
                                                      &Position::bishops, &Position::rooks, &Position::queens,
                                                      &Position::kings};
    while (attackers & side) {
        uint64_t mine = attackers & side;
        int type = kPawn;
        while (!(mine & (pos.*by_type[type]))) ++type;
        if (type == kKing) {
            // The king may capture last only if the other side has no attacker left, as it cannot
            // move into attack.
            if (attackers & ~side) break;
            ++i;
            gain[i] = standing - gain[i - 1];
            break;
        }
        ++i;
        gain[i] = standing - gain[i - 1];
        // This side stays ahead even if the capturer is lost for nothing, so the sequence ends
        // here.
        if (gain[i] > piece_value[type]) break;

        uint64_t capturer = lowest_bit(mine & (pos.*by_type[type]));
        attackers &= ~capturer;
        occupied &= ~capturer;
        if (type == kPawn || type == kBishop || type == kQueen) attackers |= bishop_attacks(to, occupied) & diagonal & occupied;
        if (type == kRook || type == kQueen) attackers |= rook_attacks(to, occupied) & straight & occupied;
        standing = piece_value[type];
        // Swaps the two sides' men, so the other side captures next.
        side ^= pos.occupied;
    }
    while (--i >= 0) gain[i] = -(-gain[i] > gain[i + 1] ? -gain[i] : gain[i + 1]);
    // The fold above lets either side stop when capturing loses. Knight takes a pawn guarded by a
    // pawn: gains 100 and 200 fold to -200.
    return gain[0];
}
