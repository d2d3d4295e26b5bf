// Setting a board from a FEN and a list of moves, as a "position" command does.
#include "board/set_position.h"

#include <cstring>

#include "board/do_move.h"
#include "board/fen.h"
#include "board/move_text.h"

namespace {

inline bool is_list_end(const char* c) { return *c == '\0' || *c == '\n' || (c[0] == '\r' && c[1] == '\n'); }

// Plays one game move and keeps the game part of the stack short: a position after a
// capture or pawn move becomes the bottom, and beyond the last game slot the oldest
// position is dropped so that the search always keeps its slots.
void play_game_move(Board* board, Move move) {
    do_move(board, move, nullptr);
    Position* stack = board->position_stack;
    if (board->current_pos->rule50 == 0) {
        stack[0] = *board->current_pos;
        board->current_pos = stack;
    } else if (board->current_pos - stack > kLastGameSlot) {
        std::memmove(stack, stack + 1, sizeof(Position) * (kLastGameSlot + 1));
        board->current_pos = stack + kLastGameSlot;
    }
}

}  // namespace

int set_position(Board* board, const char* fen, const char* moves, bool chess960, PositionReport* report) {
    PositionReport unused;
    if (!report) report = &unused;
    *report = PositionReport{};
    Position start;
    if (!parse_fen(fen, &start, chess960, &report->refusal)) return kPositionRefused;
    board->position_stack[0] = start;
    board->current_pos = board->position_stack;
    board->move_stack[0] = kNoMove;
    board->move_stack[1] = kNoMove;
    if (!moves) return 0;

    int applied = 0;
    for (const char* c = moves; !is_list_end(c);) {
        const char* rest;
        const Position& pos = *board->current_pos;
        const Move move = find_legal_move(pos, move_from_uci(pos, c, &rest));
        if (move == kNoMove) {
            report->bad_move = c;
            break;
        }
        board->move_stack[0] = board->move_stack[1];
        board->move_stack[1] = move;
        play_game_move(board, move);
        ++applied;
        if (*rest != ' ') break;
        c = rest + 1;
    }
    return applied / 2;
}
