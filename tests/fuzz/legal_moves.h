// The legal moves of a position given as a FEN and a move list, by their UCI text.
#pragma once

#include <set>
#include <string>

#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"

inline std::set<std::string> legal_moves(Board* board, const std::string& fen, const std::string& moves,
                                         bool chess960 = false) {
    set_position(board, fen.c_str(), moves.empty() ? nullptr : moves.c_str(), chess960);
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_legal_moves(*board->current_pos, list);
    std::set<std::string> texts;
    for (MoveEntry* m = list; m < end; m++) texts.insert(move_to_uci(m->move, *board->current_pos).text);
    return texts;
}
