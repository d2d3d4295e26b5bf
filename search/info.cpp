/*
 * Turns a running search's state into progress lines for the front end. Both printing functions
 * write and flush under output_lock, so their lines cannot mix. The variation is rebuilt by
 * playing moves on the record's own position stack and popped at the end, so nothing else may use
 * that stack meanwhile. Totals are added up while the threads still count and are therefore close,
 * not exact.
 */
#include "search/info.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "board/do_move.h"
#include "board/move_text.h"
#include "common/output.h"
#include "search/memory.h"
#include "search/score.h"
#include "search/tt.h"

namespace {

// The variation's moves after its first, from exact table entries, until a repetition,
// a missing entry or the end of the position stack.
void write_table_moves(ThreadData* td) {
    // do_move fills the slot after the current one, so the walk has to stop once it stands on the
    // last.
    Position* last_slot = td->board.position_stack + kPositionStackSize - 1;
    while (td->board.current_pos < last_slot && !(td->board.current_pos->flags & kFlagRepetition)) {
        uint64_t data;
        if (!tt_probe(tt_key(*td->board.current_pos), &data)) return;
        if (!(data & tt_exact)) return;
        StoredMove stored = tt_entry_move(data);
        if (stored == 0) return;
        Move move = decode_stored_move(td, stored);
        if (move == 0) return;
        std::printf("%s ", move_to_uci(move, *td->board.current_pos).text);
        do_move(&td->board, move, nullptr);
    }
}

}  // namespace

int64_t thread_nodes(const ThreadData* td) {
    // The owning thread goes on counting in a plain int64_t; the atomic view reads a whole value
    // without making it wait.
    return std::atomic_ref<const int64_t>(td->nodes).load(std::memory_order_relaxed);
}

SearchCounters sum_counters() {
    SearchCounters sum{0, 0};
    for (int32_t t = 0; t < thread_count; t++) {
        sum.nodes += thread_nodes(&thread_data[t]);
        sum.tb_hits += std::atomic_ref<const int64_t>(thread_data[t].tb_hits).load(std::memory_order_relaxed);
    }
    return sum;
}

PrintedScore printed_score(int32_t search_score, int32_t tb_score) {
    int32_t v = search_score;
    if (tb_score != score_none && v <= mate_band && v >= -mate_band) v = tb_score;
    // Halving turns plies into moves, rounded toward zero: score_infinite - 4 prints as mate 2,
    // -mate_value + 4 as mate -2.
    if (v > mate_band) return {true, (score_infinite - v) / 2};
    if (v < -mate_band) return {true, (-mate_value - v) / 2};
    return {false, v};
}

void print_info(ThreadData* td, int32_t index, int32_t tb_score, int64_t time_ms, int64_t nodes,
                int64_t tb_hits, int32_t depth, int32_t sel_depth) {
    spin_lock(output_lock);
    // The added millisecond keeps the division defined at time 0.
    int64_t nps = nodes * 1000 / (time_ms + 1);
    // An estimate of one slot per node, not a scan of the table: with 1048576 slots, 524288 nodes
    // print as 500.
    uint64_t hashfull = uint64_t(nodes) * 1000 / (tt_mask + 1);
    if (hashfull > 1000) hashfull = 1000;
    std::printf("info multipv %" PRId32 " depth %" PRId32 " seldepth %" PRId32 " time %" PRId64
                " nodes %" PRId64 " nps %" PRId64 " tbhits %" PRId64 " hashfull %" PRIu64 " ",
                index + 1, depth, sel_depth, time_ms, nodes, nps, tb_hits, hashfull);
    PrintedScore score = printed_score(td->root_scores[index], tb_score);
    std::printf(score.is_mate ? "score mate %" PRId32 " pv " : "score cp %" PRId32 " pv ", score.value);

    Move first = td->root_moves[index].move;
    std::printf("%s ", move_to_uci(first, *td->board.current_pos).text);
    Position* saved = td->board.current_pos;
    do_move(&td->board, first, nullptr);
    write_table_moves(td);
    td->board.current_pos = saved;

    std::putchar('\n');
    std::fflush(stdout);
    spin_unlock(output_lock);
}

void print_currmove(ThreadData* td, Move move, int32_t number) {
    MoveText text = move_to_uci(move, *td->board.current_pos);
    spin_lock(output_lock);
    std::printf("info currmove %s currmovenumber %" PRId32 "\n", text.text, number);
    std::fflush(stdout);
    spin_unlock(output_lock);
}
