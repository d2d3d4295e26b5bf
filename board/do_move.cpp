// Making a move.
#include "board/do_move.h"

#include "board/position.h"

namespace {

// Collects the feature codes of one move. A null record turns add into a no-op, so the same
// helpers serve moves made without one. The longest list is three codes: a captured man's removal,
// then the mover's removal and addition.
struct ChangeWriter {
    AccumulatorRecord* record;
    void add(int32_t code) {
        if (record) record->changes[record->change_count++] = code;
    }
};

// Sets one castling nibble (shift 0, 4, 8 or 12) to "no right".
inline void drop_right(Position* p, int shift) {
    p->castling = static_cast<uint16_t>((p->castling & ~(15u << shift)) | (kNoRookFile << shift));
}

// The right is tested first because XOR undoes itself: taking out the key of a right already gone
// would put it back in.
inline void clear_own_kingside(Position* p, int colour) {
    if (own_kingside_rook(*p) != kNoRookFile) {
        drop_right(p, 0);
        p->key ^= castle_keys[kingside_castle_key(colour)];
    }
}

inline void clear_own_queenside(Position* p, int colour) {
    if (own_queenside_rook(*p) != kNoRookFile) {
        drop_right(p, 4);
        p->key ^= castle_keys[queenside_castle_key(colour)];
    }
}

inline void clear_ep(Position* p) {
    if (p->ep_file != kNoEpFile) {
        p->key ^= ep_keys[p->ep_file];
        p->ep_file = kNoEpFile;
    }
}

void make_castling(Position* p, Move move, int colour, ChangeWriter& writer) {
    const int from = move_from(move);
    const int to = move_to(move);
    const bool kingside = to == kG1;
    // Must be read before the rights are cleared below, since in Chess960 the rook's file comes
    // from them.
    const int rook_from = castling_rook_file(*p, kingside);
    const int rook_to = kingside ? kF1 : kD1;
    const Bitboard rook_change = square_bit(rook_from) ^ square_bit(rook_to);
    const Bitboard king_change = square_bit(from) ^ square_bit(to);
    p->rooks ^= rook_change;
    p->kings ^= king_change;
    // XOR also covers Chess960 castling where king and rook trade squares: with the king on f1 and
    // the rook on g1 the two changes are equal and cancel, so own stays as it was.
    p->own ^= rook_change ^ king_change;
    p->occupied ^= rook_change ^ king_change;
    const int code = colour << 3;
    p->key ^= piece_keys[kRook | code][rook_from] ^ piece_keys[kRook | code][rook_to] ^ piece_keys[kKing | code][from] ^
              piece_keys[kKing | code][to];
    writer.add(kCastleRookRemoval + rook_from);
    writer.add(kingside ? kKingsideRookAddition : kQueensideRookAddition);
    clear_ep(p);
    clear_own_kingside(p, colour);
    clear_own_queenside(p, colour);
}

void remove_captured(Position* p, Move move, int colour, ChangeWriter& writer) {
    // An en-passant victim stands one rank below the target: a capture to e6 (44) removes the pawn
    // on e5 (36).
    const int square = move & kMoveEnPassant ? move_to(move) - 8 : move_to(move);
    const int captured = move_captured(move);
    const Bitboard b = square_bit(square);
    p->boards[captured] ^= b;
    p->occupied ^= b;
    // A man is keyed by the square its own side sees, so a victim on 36 in the mover's view is
    // keyed on 28.
    p->key ^= piece_keys[captured | ((colour ^ 1) << 3)][square ^ 56];
    writer.add(feature_removal(captured - 1 + kOpponentKindOffset, square));
    const int kingside = opponent_kingside_rook(*p);
    const int queenside = opponent_queenside_rook(*p);
    // Capturing a rook on its castling square ends that right. The opponent's back rank starts at
    // 56 here, so file 7 means square 63.
    if (kingside != kNoRookFile && square == 56 + kingside) {
        drop_right(p, 8);
        p->key ^= castle_keys[kingside_castle_key(colour ^ 1)];
    } else if (queenside != kNoRookFile && square == 56 + queenside) {
        drop_right(p, 12);
        p->key ^= castle_keys[queenside_castle_key(colour ^ 1)];
    }
}

void update_piece_rights(Position* p, Move move, int colour) {
    const int piece = move_piece(move);
    const int from = move_from(move);
    const int to = move_to(move);
    if (piece == kRook) {
        if (own_kingside_rook(*p) != kNoRookFile && own_kingside_rook(*p) == from)
            clear_own_kingside(p, colour);
        else if (own_queenside_rook(*p) != kNoRookFile && own_queenside_rook(*p) == from)
            clear_own_queenside(p, colour);
    } else if (piece == kKing) {
        clear_own_kingside(p, colour);
        clear_own_queenside(p, colour);
    } else if (piece == kPawn) {
        if (move & kMovePromotion) {
            // do_move has already put the pawn on the last rank and keyed the promoted piece, so
            // only the two piece boards still need changing.
            p->pawns ^= square_bit(to);
            p->boards[move_promoted(move)] |= square_bit(to);
        } else if (to == from + 16 && (p->pawns & ~p->own & ep_neighbours[1][file_of(to)])) {
            // Set only when an opposing pawn stands beside the pushed one, so a double push that
            // no pawn can answer leaves the key without an en-passant part.
            p->ep_file = static_cast<int16_t>(file_of(to));
            p->key ^= ep_keys[p->ep_file];
        }
    }
}

// Sets the repetition flag when the key returns within the rule50 window.
void test_repetition(Board* board, Position* p) {
    const long index = p - board->position_stack;
    // No position from before the last capture or pawn move can return, so the search stops there.
    // Steps of two keep the same side to move: at index 20 with rule50 6, slots 16 and 14 are
    // compared.
    const long limit = index - p->rule50 > 0 ? index - p->rule50 : 0;
    for (long earlier = index - 4; earlier >= limit; earlier -= 2) {
        if (board->position_stack[earlier].key == p->key) {
            p->flags |= kFlagRepetition;
            return;
        }
    }
}

}  // namespace

void do_move(Board* board, Move move, AccumulatorRecord* changes) {
    const int piece = move_piece(move);
    const int from = move_from(move);
    const int to = move_to(move);
    if (changes) {
        changes->change_count = 0;
        changes->king_moved = piece == kKing && from != to;
    }
    ChangeWriter writer{changes};

    Position* p = board->current_pos + 1;
    *p = *board->current_pos;
    board->current_pos = p;
    const int colour = black_to_move(*p) ? 1 : 0;
    p->flags = static_cast<uint16_t>((p->flags & ~(kFlagRepetition | kFlagInCheck)) |
                                     (move & kMoveGivesCheck ? kFlagInCheck : 0));

    if (move & kMoveCastling) {
        make_castling(p, move, colour, writer);
    } else {
        if (move & kMoveCapture) remove_captured(p, move, colour, writer);
        const Bitboard change = square_bit(from) | square_bit(to);
        // On a capture remove_captured has cleared the target bit of occupied, so this XOR sets it
        // again instead of emptying the square.
        p->occupied ^= change;
        p->own ^= change;
        p->boards[piece] ^= change;
        const int arriving = move & kMovePromotion ? move_promoted(move) : piece;
        p->key ^= piece_keys[piece | (colour << 3)][from] ^ piece_keys[arriving | (colour << 3)][to];
        // King moves write no feature codes; the record reports them through king_moved.
        if (piece != kKing) {
            writer.add(feature_removal(piece - 1, from));
            writer.add(feature_addition(arriving - 1, to));
        }
        // Must come before update_piece_rights, which may set a new en-passant file that this
        // would erase.
        clear_ep(p);
        update_piece_rights(p, move, colour);
    }

    // Everything above works in the mover's view and has to be finished before the flip. The
    // repetition test comes after it, so that it compares finished keys.
    flip_position(p);
    if (piece == kPawn || (move & kMoveCapture)) {
        p->rule50 = 0;
    } else {
        p->rule50 = static_cast<int16_t>(p->rule50 + (p->rule50 < kMaxHalfmoveClock));
        test_repetition(board, p);
    }
}
