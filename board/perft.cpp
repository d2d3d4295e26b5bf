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
        // The legality test with its per-position part taken out of the loop.
        if (!king_lines_clear(pos, own_king_square(pos))) {
            for (const MoveEntry* entry = list; entry != end; ++entry) nodes += move_is_legal(pos, entry->move);
            return nodes;
        }
        for (const MoveEntry* entry = list; entry != end; ++entry) {
            const Move move = entry->move;
            nodes += (move_piece(move) != kKing && !(move & kMoveEnPassant)) || move_is_legal(pos, move);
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
