// Setting thread 0's position from a "position" command.
#include "board/set_position.h"

#include <cstring>

#include "board/do_move.h"
#include "board/fen.h"
#include "board/move_text.h"
#include "search/thread_data.h"

namespace {

inline bool is_list_end(const char* c) { return *c == '\0' || *c == '\n' || (c[0] == '\r' && c[1] == '\n'); }

// Plays one game move and keeps the game part of the stack short: a position after a
// capture or pawn move becomes the bottom, and beyond the last game slot the oldest
// position is dropped so that the search always keeps its slots.
void play_game_move(ThreadData* td, Move move) {
    do_move(td, move, nullptr);
    Position* stack = td->position_stack;
    if (td->current_pos->rule50 == 0) {
        stack[0] = *td->current_pos;
        td->current_pos = stack;
    } else if (td->current_pos - stack > kLastGameSlot) {
        std::memmove(stack, stack + 1, sizeof(Position) * (kLastGameSlot + 1));
        td->current_pos = stack + kLastGameSlot;
    }
}

}  // namespace

int set_position(ThreadData* td, const char* fen, const char* moves) {
    Position start;
    if (!fen || !parse_fen(fen, &start)) return kPositionRefused;
    td->position_stack[0] = start;
    td->current_pos = td->position_stack;
    td->move_stack[0] = kNoMove;
    td->move_stack[1] = kNoMove;
    if (!moves) return 0;

    int applied = 0;
    for (const char* c = moves; !is_list_end(c);) {
        const char* rest;
        const Position& pos = *td->current_pos;
        const Move move = find_legal_move(pos, move_from_uci(pos, c, &rest));
        if (move == kNoMove) break;
        td->move_stack[0] = td->move_stack[1];
        td->move_stack[1] = move;
        play_game_move(td, move);
        ++applied;
        if (*rest != ' ') break;
        c = rest + 1;
    }
    return applied / 2;
}
