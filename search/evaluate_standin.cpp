// Temporary material-only evaluation until the network evaluation is merged.
#include "search/evaluate_standin.h"

int evaluate(ThreadData* td, int) {
    const Position& pos = *td->current_pos;
    auto balance = [&](uint64_t pieces) {
        return popcount(pieces & pos.own) - popcount(pieces & ~pos.own);
    };
    return 100 * balance(pos.pawns) + 300 * balance(pos.knights) + 300 * balance(pos.bishops) +
           500 * balance(pos.rooks) + 1000 * balance(pos.queens);
}
