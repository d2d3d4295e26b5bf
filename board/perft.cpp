// Move-path enumeration.
#include "board/perft.h"

#include "board/do_move.h"
#include "board/legality.h"
#include "board/movegen.h"
#include "search/thread_data.h"

namespace {

uint64_t perft_below(ThreadData* td, int depth, int ply) {
    const Position& pos = *td->current_pos;
    MoveEntry list[kMaxMoves];
    MoveEntry* const end = gen_all_moves(pos, list);
    uint64_t nodes = 0;
    if (depth == 1) {
        const int king = own_king_square(pos);
        const Bitboard pinned = pinned_pieces(pos, king);
        for (const MoveEntry* entry = list; entry != end; ++entry) {
            const Move move = entry->move;
            // Most moves need no test at all: not the king, not en passant, not pinned.
            const bool plain = ((move_piece(move) == kKing) | ((move & kMoveEnPassant) != 0) |
                                static_cast<bool>((pinned >> move_from(move)) & 1)) == 0;
            nodes += plain || move_is_legal(pos, move, king, pinned);
        }
        return nodes;
    }
    for (const MoveEntry* entry = list; entry != end; ++entry) {
        Move move = entry->move;
        if (!move_is_legal(pos, move)) continue;
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(pos, move);
        do_move(td, move, &td->acc_stack[ply]);
        nodes += perft_below(td, depth - 1, ply + 1);
        --td->current_pos;
    }
    return nodes;
}

}  // namespace

uint64_t perft(ThreadData* td, int depth) { return perft_below(td, depth, 0); }
