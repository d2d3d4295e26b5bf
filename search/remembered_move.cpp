/*
 * Checks that a quiet move remembered from elsewhere still fits this board: its piece stands on
 * the from square and its way is open. King safety is left to the caller's legality test.
 */
#include "search/remembered_move.h"

#include "board/tables.h"
#include "board/movegen.h"

bool quiet_move_pseudo_legal(const ThreadData* td, Move move) {
    const Position& pos = *td->board.current_pos;
    int from = move_from(move), to = move_to(move);
    uint64_t on_from = pos.own & (1ull << from);
    // Pawns and sliders need this segment empty; knights and non-castling king moves need only an
    // empty target.
    uint64_t path_free = !(ray_segment[from][to] & pos.occupied);
    uint64_t to_free = !(pos.occupied & (1ull << to));
    switch (move_piece(move)) {
    case kPawn: return (on_from & pos.pawns) && path_free;
    case kKnight: return (on_from & pos.knights) && to_free;
    case kBishop: return (on_from & pos.bishops) && path_free;
    case kRook: return (on_from & pos.rooks) && path_free;
    case kQueen: return (on_from & pos.queens) && path_free;
    case kKing:
        // The king's square too: in Chess960 a castling remembered from another game may start elsewhere.
        if (move & kMoveCastling) return (on_from & pos.kings) && castling_allowed(pos, to == kG1);
        return (on_from & pos.kings) && to_free;
    default: return false;
    }
}
