#pragma once
// Positions and moves for the network tests: a thread record, moves and null moves that fill
// the accumulator records as the search does, and the reference score.

#include <cstring>

#include "board/do_move.h"
#include "board/position.h"
#include "board_support.h"
#include "network/evaluate.h"
#include "network/output.h"
#include "network_test_image.h"
#include "search/memory.h"
#include "search/thread_data.h"
#include "uci/options.h"

// Thread record 0 of a new, smallest search memory block: its refresh cache is empty.
inline ThreadData* new_thread_record() {
    static bool tables_ready = false;
    if (!tables_ready) init_board_tables();
    tables_ready = true;
    options.hash_mb = 1;
    options.threads = 1;
    options.large_pages = 0;
    uint64_t large_page_size = 0;
    init_search_memory(&large_page_size);
    for (AccumulatorRecord& record : thread_data->acc_stack) record.computed = 0;
    return thread_data;
}

// The score of pos from its accumulators, by the plain output layer.
inline int32_t reference_score(const AccumulatorRecord& record, const Position& pos) {
    int bucket = output_bucket(pos.occupied);
    int32_t sum = output_sum_scalar(record.acc[0], record.acc[1], bucket);
    return scale_output(int32_t(uint32_t(sum) + uint32_t(image_out_biases()[bucket])));
}

// Makes a move from ply as the search does: changes recorded at ply, ply + 1 not computed.
inline void make_move(ThreadData* td, int ply, Move move) {
    do_move(td, move, &td->acc_stack[ply]);
    td->acc_stack[ply + 1].computed = 0;
}

// A null move from ply: the same board seen from the other side, no changes recorded.
inline void make_null_move(ThreadData* td, int ply) {
    Position* child = td->current_pos + 1;
    *child = *td->current_pos;
    child->ep_file = kNoEpFile;
    child->flags &= uint16_t(~(kFlagInCheck | kFlagRepetition));
    flip_position(child);
    td->current_pos = child;
    td->acc_stack[ply].change_count = 0;
    td->acc_stack[ply].king_moved = 0;
    td->acc_stack[ply + 1].computed = 0;
}
