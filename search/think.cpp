// The search control thread: book, root probe, deadlines, helper threads, the wait for
// "ponderhit" or "stop", the choice of the best thread and "bestmove".
#include "search/think.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "board/bitboard.h"
#include "board/do_move.h"
#include "board/move_text.h"
#include "common/options.h"
#include "common/output.h"
#include "search/book.h"
#include "search/clock.h"
#include "search/control.h"
#include "search/info.h"
#include "search/iterative_deepening.h"
#include "search/search_thread.h"
#include "search/memory.h"
#include "search/root_moves.h"
#include "search/tt.h"
#include "tablebase/registry.h"
#include "tablebase/root_probe.h"

namespace {

// Runs one search from the clock reading to the "bestmove" line, on the calling thread plus
// helpers. think() first prepares thread record 0: the tablebase filter and the table's move
// settle its root list before that list is copied for the helpers and counted for the time budget.
// Deadlines and counters are shared state, so they are set before any helper starts. Afterwards
// the helpers are stopped and joined, and the record with the highest vote supplies the answer.
// Both ways out of think() post search_sem.
constexpr int64_t initial_vote_weight = 2047;
constexpr uint16_t no_castling_rights = 0x8888;
constexpr int32_t full_strength = 100;
// Sizes the started array in think(), so thread_count must not exceed it.
constexpr int32_t max_search_threads = 2048;  // the largest Threads value
// One generation in bits 25-31 of a table entry; the seven-bit field repeats after 128 searches.
constexpr int32_t tt_age_step = 1 << 25;
constexpr int64_t long_budget_ms = 2000;
constexpr int64_t long_budget_interval = 10000;
// Clock figures beyond this (tens of thousands of years) are cut so the budget cannot overflow.
constexpr int64_t clock_limit_ms = int64_t(1) << 50;

int64_t clamp_clock(int64_t value, int64_t low) {
    return value < low ? low : value > clock_limit_ms ? clock_limit_ms : value;
}

// Must run before the root probe, which reads tb_probe_limit. Votes are cleared in every record,
// or a vote left from the last search could win in best_thread.
void reset_counters() {
    vote_weight.store(initial_vote_weight);
    currmove_flag.store(0);
    for (int32_t t = 0; t < thread_count; t++) {
        thread_data[t].vote = 0;
        thread_data[t].nodes = 0;
        thread_data[t].tb_hits = 0;
    }
    root_tb_score = tb_root_probe_failed;
    tb_probe_limit = std::min(options.syzygy_probe_limit, tb_largest);
}

int32_t root_move_count(const ThreadData* td) { return int32_t(td->root_moves_end - td->root_moves); }

void probe_root_tablebases(ThreadData* td) {
    const Position& root = *td->board.current_pos;
    if (popcount(root.occupied) > tb_probe_limit || root.castling != no_castling_rights) return;
    // Counted before the filter runs, since the filter works on this same list; taken back to 0 if
    // the probe fails.
    td->tb_hits = root_move_count(td);
    root_tb_score = filter_root_moves_by_tablebases(td);
    // A successful root probe sets the limit to 0 for the rest of this search; reset_counters
    // restores it for the next.
    if (root_tb_score != tb_root_probe_failed) tb_probe_limit = 0;
    else td->tb_hits = 0;
}

// Moves the table's move for the root, when it is a root move, to the front of the list.
void table_move_first(ThreadData* td) {
    uint64_t data;
    if (!tt_probe(tt_key(*td->board.current_pos), &data)) return;
    StoredMove stored = tt_entry_move(data);
    if (stored == 0) return;
    Move move = decode_stored_move(td, stored);
    if (move == 0) return;
    for (RootMove* entry = td->root_moves; entry < td->root_moves_end; entry++) {
        if (entry->move != move) continue;
        // Copied out first because the shift overwrites its slot. The other moves keep their
        // order: A B C with C found becomes C A B.
        RootMove found = *entry;
        std::memmove(td->root_moves + 1, td->root_moves, size_t(entry - td->root_moves) * sizeof(RootMove));
        td->root_moves[0] = found;
        return;
    }
}

void take_root_snapshot(const ThreadData* td) {
    ptrdiff_t slots = td->board.current_pos - td->board.position_stack + 1;
    std::memcpy(root_snapshot.positions, td->board.position_stack, size_t(slots) * sizeof(Position));
    // The pointers are rebuilt to point into the snapshot's own arrays; copied as they are, they
    // would still point into thread 0's record.
    root_snapshot.current_pos = root_snapshot.positions + (slots - 1);
    ptrdiff_t moves = td->root_moves_end - td->root_moves;
    std::memcpy(root_snapshot.root_moves, td->root_moves, size_t(moves) * sizeof(RootMove));
    root_snapshot.root_moves_end = root_snapshot.root_moves + moves;
}

void set_deadlines(const ThreadData* td) {
    BudgetInput in{limits.time_ms,       limits.inc_ms,        limits.moves_to_go,        limits.game_moves,
                   options.move_overhead, root_move_count(td), options.ponder != 0, limits.move_time_ms};
    SearchDeadlines deadlines = search_deadlines(in);
    int64_t budget = deadlines.budget;
    hard_deadline.store(search_start_ms + deadlines.hard);
    soft_deadline = search_start_ms + deadlines.soft;
    // Counts the moves left after the tablebase filter: 3 root moves with MultiPV 5 give 3 lines.
    multi_pv_lines = std::min(root_move_count(td), options.multi_pv);
    tt_age += tt_age_step;
    // At full strength a short budget shortens the interval: 0 ms gives 5 nodes, 1000 ms gives
    // 5005, and 1999 ms reaches the 10000 used from 2000 ms on. A smaller node limit caps it.
    if (options.strength == full_strength)
        node_check_interval = std::min(budget < long_budget_ms ? 5 * budget + 5 : long_budget_interval, limits.node_limit);
    else
        node_check_interval = 1;
    next_node_check = node_check_interval;
    completed_depth.store(0);
    depth_lock.store(0);
}

void* helper_thread(void* record) { return iterative_deepening(static_cast<ThreadData*>(record)); }

// Starts the other search threads; a thread that cannot be created leaves its record idle
// (its vote stays 0, so it is never chosen), and the search goes on with fewer, said once.
void start_helpers(bool started[]) {
    // Starts at 1 for the calling thread, which searches record 0 itself.
    int32_t searching = 1;
    for (int32_t t = 1; t < thread_count; t++) {
        started[t] = create_search_thread(&thread_data[t].thread_handle, helper_thread, &thread_data[t]) == 0;
        searching += started[t];
    }
    report_threads_started(ThreadUse::searching, searching);
}

// Ties keep the lower index: votes 5, 7, 7 choose thread 1.
ThreadData* best_thread() {
    ThreadData* best = thread_data;
    for (int32_t t = 1; t < thread_count; t++)
        if (thread_data[t].vote > best->vote) best = &thread_data[t];
    return best;
}

void print_final_info(ThreadData* best) {
    SearchCounters sum = sum_counters();
    // Reports one more than the last completed depth, capped by the limit: 11 completed gives 12,
    // or 11 under a depth limit of 11.
    int32_t depth = std::min(completed_depth.load() + 1, limits.depth_limit);
    print_info(best, 0, root_tb_score, now_ms() - search_start_ms, sum.nodes, sum.tb_hits, depth, best->sel_depth);
}

void print_bestmove(ThreadData* best) {
    spin_lock(output_lock);
    Move move = best->root_moves[0].move;
    std::printf("bestmove %s", move_to_uci(move, *best->board.current_pos).text);
    // The reply belongs to the position after the best move, so the move is played before the
    // table is probed and taken back below by stepping current_pos down.
    do_move(&best->board, move, nullptr);
    uint64_t data;
    if (tt_probe(tt_key(*best->board.current_pos), &data) && tt_entry_move(data) != 0) {
        Move reply = decode_stored_move(best, tt_entry_move(data));
        if (reply != 0) {
            std::printf(" ponder %s", move_to_uci(reply, *best->board.current_pos).text);
        }
    }
    best->board.current_pos--;
    std::putchar('\n');
    std::fflush(stdout);
    spin_unlock(output_lock);
}

}  // namespace

int64_t time_budget(const BudgetInput& in) {
    int64_t time_ms = clamp_clock(in.time_ms, -clock_limit_ms);
    int64_t inc_ms = clamp_clock(in.inc_ms, -clock_limit_ms);
    int64_t avail = std::max<int64_t>(time_ms - in.move_overhead, 0);
    int64_t budget;
    if (in.moves_to_go != 0) {
        // A nonsensical negative movestogo must not make the divisor zero or negative.
        int64_t divisor = std::max<int64_t>(2 * int64_t(in.moves_to_go) + 18, 1);
        // With 49000 ms available, 40 moves to go and no increment: 392000 / 98 = 4000 ms.
        budget = avail * 8 / divisor + 2 * inc_ms;
    } else if (in.inc_ms != 0) {
        budget = avail * 8 / (in.game_moves < 60 ? 105 - in.game_moves : 45) + 2 * inc_ms;
    } else {
        // The divisor falls from 130 at game move 0 to 71 at move 59, then stays at 70, so the
        // share grows as the game goes on: 13000 ms at move 0 gives 800 ms.
        budget = avail * 8 / (in.game_moves < 60 ? 130 - in.game_moves : 70);
    }
    // A single root move leaves nothing to choose, so 4000 ms becomes 200 ms.
    if (in.root_move_count == 1) budget /= 20;
    if (in.ponder) budget += budget / 10;
    // The increment and ponder shares can push the sum past the clock, so the time left after the
    // overhead is the ceiling.
    return std::min(budget, avail);
}

SearchDeadlines search_deadlines(const BudgetInput& in) {
    if (in.move_time_ms != no_move_time) {
        // A movetime of 1000 with an overhead of 50 makes all three values 950.
        int64_t budget = std::max<int64_t>(clamp_clock(in.move_time_ms, 0) - in.move_overhead, 0);
        return {budget, budget, budget};
    }
    int64_t budget = time_budget(in);
    // A budget of 6400 ms gives a soft limit of 1700 ms and a hard limit of 6400 ms.
    return {budget, 17 * budget / 64, budget};
}

void think() {
    ThreadData* td0 = thread_data;
    search_start_ms = now_ms();
    if (options.own_book && limits.go_mode.load() != go_infinite && probe_book()) {
        // The caller took search_sem, so it must be released on this early exit too.
        sem_post(&search_sem);
        return;
    }
    reset_counters();
    probe_root_tablebases(td0);
    table_move_first(td0);
    // Taken after the filter and the reordering, so the snapshot holds the final root list.
    if (thread_count >= 2) take_root_snapshot(td0);
    set_deadlines(td0);

    // Zeroed so that only threads really created are joined; entry 0 stays false.
    bool started[max_search_threads] = {};
    start_helpers(started);
    iterative_deepening(td0);
    // The search may finish on its own while pondering or in infinite mode, but UCI forbids
    // "bestmove" before "ponderhit" or "stop".
    sleep_until_ponderhit_or_stop();
    // Set before the joins, which would otherwise wait for helpers that have not been told to
    // stop. The joins in turn come before best_thread, so no helper is still changing its vote or
    // root moves when they are read.
    limits.stop_flag.exchange(1);
    for (int32_t t = 1; t < thread_count; t++)
        if (started[t]) pthread_join(thread_data[t].thread_handle, nullptr);

    ThreadData* best = best_thread();
    search_answered.store(true);
    if (multi_pv_lines == 1) print_final_info(best);
    print_bestmove(best);
    sem_post(&search_sem);
}

void* think_thread(void*) {
    think();
    return nullptr;
}
