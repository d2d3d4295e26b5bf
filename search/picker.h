// Staged move picker: moves handed out one at a time, best candidates first, generated lazily.
#pragma once

#include <cstdint>

#include "board/position.h"
#include "search/thread_data.h"

// Sort keys that tell the search what kind of move it got, in the tree and at the root.
constexpr int32_t key_tt_move = 0x7FFFFF00;
constexpr int32_t key_last_bad = 0x7FFFFEFF;            // at or below: not a good capture
constexpr int32_t key_refutation = 363835;               // killer or counter move
constexpr int32_t key_root_killer = 363837;              // above every history score
constexpr int32_t key_root_counter = 363836;
constexpr int32_t key_root_check = key_tt_move;          // root moves that give check reduce as winning
constexpr int32_t bad_capture_bias = 100000003;          // wraps a losing capture's key below key_losing_limit
constexpr int32_t key_losing_limit = -2047483645;        // below: losing capture or under-promotion
constexpr int32_t key_underpromotion_top = -2147483646;  // at or below: under-promotion

// Squares attacked by the opponent's cheaper pieces, and the side to move's pieces they threaten.
struct Threats {
    uint64_t pawn;
    uint64_t minor;
    uint64_t rook;
    uint64_t threatened;
};

struct MovePicker {
    MoveEntry captures[256];
    MoveEntry* captures_end;
    MoveEntry quiets[256];
    MoveEntry* quiets_end;
    Move tt_move;
    Move counter_move;  // read by the counter-move stage, 0 until then
    int stage;
    bool in_check;
};

// Search form (stage 0) and quiescence form (used by the quiescence search and ProbCut).
void init_picker(MovePicker* mp, const ThreadData* td, Move tt_move);
void init_qpicker(MovePicker* mp, const ThreadData* td, Move tt_move);

// Next legal move of the search form with its sort key, 0 when none is left.
Move next_move(ThreadData* td, MovePicker* mp, int depth, int ply, bool skip_quiets, int32_t* key);
// Next legal move of the quiescence form; quiet checks are generated when check_switch >= 0.
Move next_qmove(ThreadData* td, MovePicker* mp, int check_switch, int ply, int32_t* key);

Threats compute_threats(const Position& pos);
int32_t score_quiet_move(const ThreadData* td, Move move, int ply, const Threats& threats);
