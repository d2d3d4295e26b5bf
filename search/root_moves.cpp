/*
 * Builds the root move list, then narrows it. Generated pseudo-legal moves go into a local array,
 * illegal ones are squeezed out, the rest get a key and are written best first to the caller's
 * buffer. The tablebase step works separately and in place on the list held in the thread record,
 * so root_moves and root_moves_end must be set before it runs.
 */
#include "search/root_moves.h"

#include "board/legality.h"
#include "board/movegen.h"
#include "common/options.h"
#include "search/picker.h"
#include "search/see.h"
#include "tablebase/root_probe.h"

namespace {

constexpr Move quiet_word_mask = 0xFCBFFFFF;  // clears capture, promotion and gives-check bits

// The generated pseudo-legal moves of the root: evasions in check, else every kind.
MoveEntry* generate_all(ThreadData* td, MoveEntry* end) {
    if (td->board.current_pos->flags & kFlagInCheck) {
        gen_evasions(&td->board, end, end, true);
    } else {
        gen_underpromotions(&td->board, end);
        gen_quiets(&td->board, end, false, false);
        gen_captures(&td->board, end);
    }
    return end;
}

bool is_underpromotion(Move move) {
    int32_t promoted = move_promoted(move);
    return promoted != 0 && promoted != kQueen;
}

// Gives a legal entry its ordering key: exchange test for captures and queen promotions,
// killer, counter move or history and threats for quiet moves.
void score_entry(ThreadData* td, MoveEntry& entry, Move counter, const Threats& threats) {
    Move move = entry.move;
    if (move & (kMoveCapture | kMovePromotion)) {
        set_gives_check(*td->board.current_pos, entry.move);
        // Underpromotions skip the exchange test and keep the generated key. The bias is added as
        // unsigned, so an overflow wraps instead of being undefined.
        if (!is_underpromotion(move) && see(td, entry.move) < 0)
            entry.sort_key = int32_t(uint32_t(entry.sort_key) + uint32_t(bad_capture_bias));
        return;
    }
    Move quiet = move & quiet_word_mask;
    // Slot 2 is the killer slot of nodes two plies below the root, where the root side is to move
    // again.
    if (quiet == td->killers[2]) entry.sort_key = key_root_killer;
    else if (quiet == counter) entry.sort_key = key_root_counter;
    else entry.sort_key += score_quiet_move(td, move, 0, threats);
}

int64_t order_value(const MoveEntry& entry) {
    // The key fills the upper half, so its sign decides first: key -1 with move word 5 gives
    // -4294967291, below any entry with key 0.
    return int64_t(uint64_t(uint32_t(entry.sort_key)) << 32 | entry.move);
}

}  // namespace

Move root_counter_move(const ThreadData* td) {
    Move previous = td->board.move_stack[1];
    int side = (td->board.current_pos->flags & kFlagBlackToMove) ? 1 : 0;
    return td->counter_moves[side][move_piece(previous)][move_from(previous)][move_to(previous)];
}

RootMove* gen_root_moves(ThreadData* td, RootMove* out) {
    MoveEntry list[kMaxMoves];
    MoveEntry* end = generate_all(td, list);
    const Position& root = *td->board.current_pos;
    Threats threats = compute_threats(root);
    Move counter = root_counter_move(td);

    MoveEntry* kept = list;
    for (MoveEntry* entry = list; entry < end; entry++) {
        // Compaction in place: kept never passes entry, so no unread entry is overwritten.
        if (!move_is_legal(root, entry->move)) continue;
        *kept = *entry;
        score_entry(td, *kept, counter, threats);
        kept++;
    }

    // Selection sort, best first; key and move word together decide, so the order is total.
    for (MoveEntry* first = list; first < kept; first++) {
        MoveEntry* best = first;
        for (MoveEntry* entry = first + 1; entry < kept; entry++)
            if (order_value(*entry) > order_value(*best)) best = entry;
        MoveEntry chosen = *best;
        *best = *first;
        *first = chosen;
        *out++ = RootMove{chosen.move, chosen.sort_key};
    }
    return out;
}

int32_t filter_root_moves_by_tablebases(ThreadData* td) {
    const int count = int(td->root_moves_end - td->root_moves);
    Move moves[kMaxRootMoves] = {};
    for (int i = 0; i < count; i++) moves[i] = td->root_moves[i].move;
    uint8_t keep[kMaxRootMoves];
    const bool fifty_move_rule = options.syzygy_50_move_rule != 0;
    const int32_t score = tb_root_probe(&td->board, moves, count, fifty_move_rule, keep);
    // Must return before the list is touched, and before keep is read, since keep starts
    // uninitialised.
    if (score == tb_root_probe_failed) return score;
    // The write pointer never passes the read index: keep = {1, 0, 1} leaves moves 0 and 2 and an
    // end of root_moves + 2.
    RootMove* out = td->root_moves;
    for (int i = 0; i < count; i++)
        if (keep[i]) *out++ = td->root_moves[i];
    td->root_moves_end = out;
    return score;
}
