// Gives-check and checkmate tests.
#include "board/legality.h"

#include "board/movegen.h"

// Decides which moves check the opponent, which are legal and whether a checked side has no legal
// move. The header's move_is_legal sends king moves and en passant to the two tests here, and
// gen_legal_moves applies it before marking checks. Marking looks out from the enemy king over the
// board after the move, so direct and discovered slider checks come from the same lookups.
void set_gives_check(const Position& pos, Move& move) {
    if (move & kMoveCastling) {
        move |= castling_check_bit(pos, move);
        return;
    }
    const int from = move_from(move);
    const int to = move_to(move);
    const int enemy_king = opponent_king_square(pos);
    const Bitboard from_bit = square_bit(from);
    const Bitboard to_bit = square_bit(to);
    Bitboard occupancy = (pos.occupied & ~from_bit) | to_bit;
    // The captured pawn stands one rank below the target, and its leaving can open a line too.
    if (move & kMoveEnPassant) occupancy ^= square_bit(to - 8);
    const int arriving = move & kMovePromotion ? move_promoted(move) : move_piece(move);

    // Own sliders after the move: the mover's old square and whatever stood on the target go.
    Bitboard diagonal = (pos.bishops | pos.queens) & pos.own & ~from_bit & ~to_bit;
    Bitboard straight = (pos.rooks | pos.queens) & pos.own & ~from_bit & ~to_bit;
    if (arriving == kBishop || arriving == kQueen) diagonal |= to_bit;
    if (arriving == kRook || arriving == kQueen) straight |= to_bit;

    bool check = (bishop_attacks(enemy_king, occupancy) & diagonal) || (rook_attacks(enemy_king, occupancy) & straight);
    if (arriving == kPawn) check |= (pawn_attacks[0][to] >> enemy_king) & 1;
    if (arriving == kKnight) check |= (knight_attacks[to] >> enemy_king) & 1;
    if (check) move |= kMoveGivesCheck;
}

bool king_move_is_legal(const Position& pos, Move move) {
    // The king's old square is empty in this occupancy, so it cannot shield itself: stepping from
    // e2 to e1 before a rook on e8 fails.
    const AfterMove after = after_move(pos, move);
    const int to = move_to(move);
    return !step_attacks_square(pos, after, to) && !slider_attacks_square(pos, after, to);
}

// En passant takes two pawns off the board, which can open two lines to the king.
bool en_passant_is_legal(const Position& pos, Move move) {
    return !slider_attacks_square(pos, after_move(pos, move), own_king_square(pos));
}

bool is_checkmate(const Position& pos) {
    if (!in_check(pos)) return false;
    MoveEntry list[kMaxMoves];
    MoveEntry* end = list;
    // One variable serves as both end pointers, so all evasions form a single list.
    // Under-promotions are left out because each is legal exactly when the queen promotion on the
    // same squares is.
    gen_evasions(pos, end, end, false);
    for (MoveEntry* entry = end; entry != list;)
        if (move_is_legal(pos, (--entry)->move)) return false;
    return true;
}

MoveEntry* gen_legal_moves(const Position& pos, MoveEntry* list) {
    MoveEntry* const end = gen_all_moves(pos, list);
    MoveEntry* kept = list;
    // kept never runs ahead of entry, so filtering in place overwrites no unread move.
    for (MoveEntry* entry = list; entry != end; ++entry) {
        Move move = entry->move;
        if (!move_is_legal(pos, move)) continue;
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(pos, move);
        *kept++ = {move, entry->sort_key};
    }
    return kept;
}

bool is_checkmate(Board* board) { return is_checkmate(*board->current_pos); }
