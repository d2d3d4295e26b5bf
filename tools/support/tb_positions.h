// Random legal tablebase positions and the prober's way of writing results, shared by the
// comparison tool and the tablebase tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/legality.h"
#include "board/move_text.h"
#include "board/types.h"
#include "search/thread_data.h"

namespace tb_test {

inline const char* const compiled_in_materials[35] = {
    "KQvK",  "KRvK",  "KBvK",  "KNvK",  "KPvK",  "KQvKQ", "KQvKR", "KQvKB", "KQvKN", "KQvKP", "KRvKR", "KRvKB",
    "KRvKN", "KRvKP", "KBvKB", "KBvKN", "KBvKP", "KNvKN", "KNvKP", "KPvKP", "KQQvK", "KQRvK", "KQBvK", "KQNvK",
    "KQPvK", "KRRvK", "KRBvK", "KRNvK", "KRPvK", "KBBvK", "KBNvK", "KBPvK", "KNNvK", "KNPvK", "KPPvK"};

inline uint64_t next_random(uint64_t* state) {
    *state ^= *state >> 12;
    *state ^= *state << 25;
    *state ^= *state >> 27;
    return *state * 0x2545F4914F6CDD1DULL;
}

// A random placement of the material ("KRPvKR"), colours swapped half of the time, either side
// to move; with pawns on both sides, a third of the positions get an en passant capture to
// consider. The position may be illegal (kings touching, side not to move in check):
// set_position refuses those.
inline std::string random_position(const char* material, uint64_t* state) {
    if (*state == 0) *state = 1;
    char board[64];
    std::memset(board, 0, sizeof board);
    const char* v = std::strchr(material, 'v');
    std::string sides[2] = {std::string(material, v), std::string(v + 1)};
    if (next_random(state) & 1) std::swap(sides[0], sides[1]);
    const bool black_moves = next_random(state) & 1;
    int ep_square = -1;
    const bool both_pawns = sides[0].find('P') != std::string::npos && sides[1].find('P') != std::string::npos;
    if (both_pawns && next_random(state) % 3 == 0) {
        // Mover's pawn on its fifth rank beside the pawn that just went two squares.
        const int file = int(next_random(state) % 8);
        const int other = file == 0 ? 1 : file == 7 ? 6 : file + ((next_random(state) & 1) ? 1 : -1);
        const int rank = black_moves ? 3 : 4;
        const int dir = black_moves ? -1 : 1;
        board[rank * 8 + file] = black_moves ? 'p' : 'P';
        board[rank * 8 + other] = black_moves ? 'P' : 'p';
        ep_square = (rank + dir) * 8 + other;
        board[(rank + 2 * dir) * 8 + other] = '-';  // kept empty
        board[ep_square] = '-';
        sides[black_moves ? 1 : 0].erase(sides[black_moves ? 1 : 0].find('P'), 1);
        sides[black_moves ? 0 : 1].erase(sides[black_moves ? 0 : 1].find('P'), 1);
    }
    for (int colour = 0; colour < 2; colour++)
        for (char c : sides[colour]) {
            int square;
            do {
                square = int(next_random(state) % 64);
            } while (board[square] || (c == 'P' && (square < 8 || square >= 56)));
            board[square] = colour ? char(c - 'A' + 'a') : c;
        }
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const char c = board[rank * 8 + file];
            if (!c || c == '-') {
                empty++;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    fen += black_moves ? " b - " : " w - ";
    if (ep_square >= 0) {
        fen += char('a' + ep_square % 8);
        fen += char('1' + ep_square / 8);
    } else {
        fen += '-';
    }
    fen += " 0 1";
    return fen;
}

inline ThreadData* new_thread_data() {
    void* memory = ::operator new(sizeof(ThreadData), std::align_val_t(64));
    std::memset(memory, 0, sizeof(ThreadData));
    return static_cast<ThreadData*>(memory);
}

struct Expected {
    int wdl;
    int dtz;
};

// The engine's WDL and signed DTZ written as the prober prints them: the side to move's WDL,
// and the distance to the next zeroing move without sign. A mated side is shown as "Win" with
// distance 0 by the prober.
inline Expected as_prober_answer(const Position& pos, int wdl, int dtz) {
    if (is_checkmate(pos)) return {2, 0};
    return {wdl, dtz < 0 ? -dtz : dtz};
}

// The legal move that the prober's name of a move means, in UCI text (from square, to square,
// promotion letter); empty when the name fits no legal move or more than one. The prober names
// moves in algebraic notation without check marks, telling two like pieces apart by file, by
// rank or by the whole square, not always as standard notation would; any of these is read.
inline std::string prober_move_uci(const Position& pos, const std::string& name) {
    std::string rest = name;
    while (!rest.empty() && (rest.back() == '+' || rest.back() == '#')) rest.pop_back();
    int piece = kPawn;
    if (!rest.empty() && std::strchr("NBRQK", rest[0])) {
        piece = int(std::strchr(" PNBRQK", rest[0]) - " PNBRQK");
        rest.erase(0, 1);
    }
    char promotion = 0;
    const size_t equals = rest.find('=');
    if (equals != std::string::npos) {
        if (equals + 1 >= rest.size()) return "";
        promotion = char(rest[equals + 1] - 'A' + 'a');
        rest.erase(equals);
    }
    const size_t capture = rest.find('x');
    if (capture != std::string::npos) rest.erase(capture, 1);
    if (rest.size() < 2 || rest.size() > 4) return "";
    const std::string to = rest.substr(rest.size() - 2), hint = rest.substr(0, rest.size() - 2);
    std::string found;
    MoveEntry list[kMaxMoves];
    for (MoveEntry *e = list, *end = gen_legal_moves(pos, list); e != end; e++) {
        const MoveText text = move_to_uci(e->move, pos);
        if (move_piece(e->move) != piece || to.compare(0, 2, text.text + 2, 2) != 0 || text.text[4] != promotion)
            continue;
        bool fits = true;
        for (char c : hint) fits &= c == text.text[c >= 'a' && c <= 'h' ? 0 : 1];
        if (!fits) continue;
        if (!found.empty()) return "";
        found = text.text;
    }
    return found;
}

}  // namespace tb_test
