#pragma once
// Positions and moves for the network tests: a line of play with its accumulators, moves and
// null moves that fill the accumulator records as the search does, and the reference score.

#include <cstring>

#include "board/do_move.h"
#include "board/position.h"
#include "board_support.h"
#include "network/evaluate.h"
#include "network/output.h"
#include "network_test_image.h"

// A board with the network's records for its line of play.
struct TestLine {
    NetworkState net;
    Board board;
};

// The shared test line, with no computed record and an empty refresh cache.
inline TestLine* new_thread_record() {
    static TestLine* line = [] {
        init_board_tables();
        return new TestLine;
    }();
    for (AccumulatorRecord& record : line->net.acc_stack) record.computed = 0;
    clear_refresh_cache(&line->net);
    return line;
}

inline int32_t evaluate(TestLine* td, int ply) { return evaluate(&td->net, td->board.current_pos, ply); }

// The score of pos from its accumulators, by the plain output layer.
inline int32_t reference_score(const AccumulatorRecord& record, const Position& pos) {
    int bucket = output_bucket(pos.occupied);
    int32_t sum = output_sum_scalar(record.acc[0], record.acc[1], bucket);
    return scale_output(int32_t(uint32_t(sum) + uint32_t(image_out_biases()[bucket])));
}

// Makes a move from ply as the search does: changes recorded at ply, ply + 1 not computed.
inline void make_move(TestLine* td, int ply, Move move) {
    do_move(&td->board, move, &td->net.acc_stack[ply]);
    td->net.acc_stack[ply + 1].computed = 0;
}

// A null move from ply: the same board seen from the other side, no changes recorded.
inline void make_null_move(TestLine* td, int ply) {
    Position* child = td->board.current_pos + 1;
    *child = *td->board.current_pos;
    child->ep_file = kNoEpFile;
    child->flags &= uint16_t(~(kFlagInCheck | kFlagRepetition));
    flip_position(child);
    td->board.current_pos = child;
    td->net.acc_stack[ply].change_count = 0;
    td->net.acc_stack[ply].king_moved = 0;
    td->net.acc_stack[ply + 1].computed = 0;
}
