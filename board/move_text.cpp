// UCI move text.
#include "board/move_text.h"

#include "board/legality.h"
#include "board/movegen.h"

namespace {

// Indexed by piece type. A type without a letter gives 0, which ends the move text after its four
// square characters.
constexpr char kPromotionLetters[8] = {0, 0, 'n', 'b', 'r', 'q', 0, 0};

inline bool is_token_end(char c) { return c == ' ' || c == '\0' || c == '\n' || c == '\r'; }

inline int read_square(const char* c, int view_flip) {
    if (c[0] < 'a' || c[0] > 'h' || c[1] < '1' || c[1] > '8') return -1;
    // XOR with 56 mirrors the rank and keeps the file, as positions are held in the view of the
    // side to move: with Black to move, e7 is 52 and becomes 12, the mover's e2.
    return ((c[1] - '1') * 8 + (c[0] - 'a')) ^ view_flip;
}

int promotion_of_letter(char letter) {
    for (int type = kKnight; type <= kQueen; ++type)
        if (kPromotionLetters[type] == letter) return type;
    return kNoPiece;
}

// King takes own rook: the castling of the wing the rook stands on, and only when that wing's
// right names this rook. Anything else is no move at all, never the other wing's castling.
Move castling_onto_rook(const Position& pos, int from, int rook) {
    const bool kingside = file_of(rook) > file_of(from);
    const int right = kingside ? own_kingside_rook(pos) : own_queenside_rook(pos);
    if (rank_of(rook) != 0 || rook != right) return kNoMove;  // a right is a first-rank file
    return make_move(kKing, from, kingside ? kG1 : kC1) | kMoveCastling;
}

}  // namespace

MoveText move_to_uci(Move move, const Position& pos) {
    const int from = move_from(move);
    int to = move_to(move);
    // The move word holds the king's g1 or c1, so the rook's square has to come from the castling
    // rights. pos must therefore be the position before the move, with those rights still in
    // place.
    if ((move & kMoveCastling) && is_chess960(pos)) to = to == kG1 ? own_kingside_rook(pos) : own_queenside_rook(pos);
    const int flip = black_to_move(pos) ? 56 : 0;
    MoveText result{};
    result.text[0] = static_cast<char>('a' + file_of(from));
    result.text[1] = static_cast<char>('1' + rank_of(from ^ flip));
    result.text[2] = static_cast<char>('a' + file_of(to));
    result.text[3] = static_cast<char>('1' + rank_of(to ^ flip));
    result.text[4] = kPromotionLetters[move_promoted(move)];
    return result;
}

Move move_from_uci(const Position& pos, const char* token, const char** rest) {
    const int flip = black_to_move(pos) ? 56 : 0;
    const int from = read_square(token, flip);
    // The second square is read only after the first one parsed, so a token that ends early is not
    // read past its terminator.
    const int to = from < 0 ? -1 : read_square(token + 2, flip);
    *rest = token;
    if (to < 0) return kNoMove;
    const char* end = token + 4;
    const bool has_letter = !is_token_end(*end);
    if (has_letter && !is_token_end(end[1])) return kNoMove;
    *rest = end + has_letter;

    // No ordinary move ends on an own rook, so this can only mean castling and is settled before a
    // capture could be encoded.
    if (pos.rooks & pos.own & square_bit(to)) return castling_onto_rook(pos, from, to);
    const int piece = piece_on(pos, from);
    const int captured = piece_on(pos, to);
    Move move = make_move(piece, from, to) | static_cast<Move>(captured << 15);
    if (piece == kPawn && to >= 56) move = with_promotion(move, has_letter ? promotion_of_letter(*end) : kNoPiece);
    // ep_file 3 gives square 43, the mover's d6. The square itself is empty, so the captured pawn
    // has to be added by hand.
    if (piece == kPawn && pos.ep_file != kNoEpFile && to == 40 + pos.ep_file)
        move |= static_cast<Move>(kPawn << 15) | kMoveEnPassant | kMoveCapture;
    if (piece == kKing && rank_of(from) == rank_of(to) && (from - to == 2 || to - from == 2)) move |= kMoveCastling;
    if (captured != kNoPiece) move |= kMoveCapture;
    return move;
}

Move find_legal_move(const Position& pos, Move move) {
    MoveEntry list[kMaxMoves];
    MoveEntry* const end = gen_all_moves(pos, list);
    for (MoveEntry* entry = list; entry != end; ++entry) {
        Move candidate = entry->move;
        // The gives-check bit is left out of the comparison because move_from_uci does not set it
        // and generated captures and promotions lack it.
        if ((candidate & ~kMoveGivesCheck) != (move & ~kMoveGivesCheck) || !move_is_legal(pos, candidate)) continue;
        set_gives_check(pos, candidate);
        return candidate;
    }
    return kNoMove;
}
