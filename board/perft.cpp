// Move-path enumeration.
#include "board/perft.h"

#include "board/do_move.h"
#include "board/legality.h"
#include "board/movegen.h"

namespace {

// Legal moves of a list, tested one by one with the pinned pieces found once.
uint64_t count_legal(const Position& pos, const MoveEntry* begin, const MoveEntry* end, int king, Bitboard pinned) {
    uint64_t nodes = 0;
    for (const MoveEntry* entry = begin; entry != end; ++entry) {
        const Move move = entry->move;
        // Most moves need no test at all: not the king, not en passant, not pinned.
        const bool plain = ((move_piece(move) == kKing) | ((move & kMoveEnPassant) != 0) |
                            static_cast<bool>((pinned >> move_from(move)) & 1)) == 0;
        nodes += plain || move_is_legal(pos, move, king, pinned);
    }
    return nodes;
}

// Legal moves of the current position, counted without making them. With nothing
// pinned and no check, a quiet move can only be illegal when the king makes it; the
// quiet generator puts the king's moves first and castling last, so the moves between
// are counted at once.
uint64_t count_leaf_moves(const Position& pos) {
    const int king = own_king_square(pos);
    const Bitboard pinned = pinned_pieces(pos, king);
    MoveEntry list[kMaxMoves];
    if (in_check(pos) || pinned) return count_legal(pos, list, gen_all_moves(pos, list), king, pinned);
    MoveEntry* end = list;
    gen_captures(pos, end);
    gen_underpromotions(pos, end);
    uint64_t nodes = count_legal(pos, list, end, king, 0);
    const MoveEntry* first = end;
    gen_quiets(pos, end, false, false);
    for (; first != end && move_piece(first->move) == kKing && !(first->move & kMoveCastling); ++first)
        nodes += king_move_is_legal(pos, first->move);
    const MoveEntry* last = end;
    for (; last != first && (last[-1].move & kMoveCastling); --last) nodes += move_is_legal(pos, last[-1].move);
    return nodes + static_cast<uint64_t>(last - first);
}

}  // namespace

uint64_t perft(Board* board, int depth) {
    const Position& pos = *board->current_pos;
    if (depth == 1) return count_leaf_moves(pos);
    MoveEntry list[kMaxMoves];
    MoveEntry* const end = gen_all_moves(pos, list);
    const int king = own_king_square(pos);
    const Bitboard pinned = pinned_pieces(pos, king);
    uint64_t nodes = 0;
    for (const MoveEntry* entry = list; entry != end; ++entry) {
        Move move = entry->move;
        if (!move_is_legal(pos, move, king, pinned)) continue;
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(pos, move);
        do_move(board, move, nullptr);
        nodes += perft(board, depth - 1);
        --board->current_pos;
    }
    return nodes;
}
