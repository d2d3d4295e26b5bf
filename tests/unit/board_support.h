// Shared set-up of the board tests: tables, one board, the castling-mode scope and a
// few independent helpers (FEN mirroring, attack test by plain ray scans).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/perft.h"
#include "board/set_position.h"
// Board tables are filled once; the tests share one board.
inline Board* board_thread() {
    static Board* board = [] {
        init_board_tables();
        return new Board;
    }();
    return board;
}

// Records that do_move writes feature changes into, one per ply.
inline AccumulatorRecord* change_records() {
    static AccumulatorRecord records[64];
    return records;
}

// The castling rules the tests' positions are set up with.
inline bool& test_chess960() {
    static bool on = false;
    return on;
}

// Chess960 castling for the positions set up during the life of the scope.
struct Chess960Scope {
    bool saved;
    explicit Chess960Scope(bool on) : saved(test_chess960()) { test_chess960() = on; }
    ~Chess960Scope() { test_chess960() = saved; }
};

inline int set_test_position(Board* board, const char* fen, const char* moves) {
    return set_position(board, fen, moves, test_chess960());
}

// Sets the test board's position; fails the test when the FEN is refused.
inline Board* thread_at(const std::string& fen, const char* moves = nullptr) {
    Board* board = board_thread();
    EXPECT_NE(set_test_position(board, fen.c_str(), moves), kPositionRefused) << fen;
    return board;
}

// Legal moves of a position, captures and promotions with their gives-check bits.
inline std::vector<Move> legal_moves(const Position& pos) {
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_all_moves(pos, list);
    std::vector<Move> moves;
    for (MoveEntry* entry = list; entry != end; ++entry) {
        Move move = entry->move;
        if (!move_is_legal(pos, move)) continue;
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(pos, move);
        moves.push_back(move);
    }
    return moves;
}

// The same position with the colours exchanged (board mirrored, side and rights swapped).
inline std::string mirror_fen(const std::string& fen) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= fen.size()) {
        size_t space = fen.find(' ', start);
        if (space == std::string::npos) space = fen.size();
        fields.push_back(fen.substr(start, space - start));
        start = space + 1;
    }
    auto swap_case = [](std::string text) {
        for (char& c : text) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
        return text;
    };
    std::string board;
    size_t rank_start = 0;
    std::vector<std::string> ranks;
    while (rank_start <= fields[0].size()) {
        size_t slash = fields[0].find('/', rank_start);
        if (slash == std::string::npos) slash = fields[0].size();
        ranks.push_back(fields[0].substr(rank_start, slash - rank_start));
        rank_start = slash + 1;
    }
    for (size_t i = ranks.size(); i-- > 0;) board += swap_case(ranks[i]) + (i ? "/" : "");
    std::string result = board + (fields[1] == "w" ? " b " : " w ") + (fields[2] == "-" ? "-" : swap_case(fields[2]));
    std::string ep = fields[3];
    if (ep != "-") ep[1] = static_cast<char>('1' + '8' - ep[1]);
    result += " " + ep;
    for (size_t i = 4; i < fields.size(); ++i) result += " " + fields[i];
    return result;
}

// Whether the side to move's king is attacked, by scanning rays square by square.
inline bool king_attacked_by_scan(const Position& pos) {
    const int king = own_king_square(pos);
    const Bitboard opponent = pos.occupied ^ pos.own;
    const int kf = king & 7, kr = king >> 3;
    const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int d = 0; d < 8; ++d) {
        for (int f = kf + steps[d][0], r = kr + steps[d][1], n = 1; f >= 0 && f < 8 && r >= 0 && r < 8;
             f += steps[d][0], r += steps[d][1], ++n) {
            const Bitboard b = square_bit(r * 8 + f);
            if (!(pos.occupied & b)) continue;
            if (opponent & b) {
                const bool straight = d < 4;
                if (pos.queens & b) return true;
                if (straight && (pos.rooks & b)) return true;
                if (!straight && (pos.bishops & b)) return true;
                if (n == 1 && (pos.kings & b)) return true;
                if (n == 1 && !straight && steps[d][1] == 1 && (pos.pawns & b)) return true;
            }
            break;
        }
    }
    const int jumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (const auto& jump : jumps) {
        const int f = kf + jump[0], r = kr + jump[1];
        if (f >= 0 && f < 8 && r >= 0 && r < 8 && (opponent & pos.knights & square_bit(r * 8 + f))) return true;
    }
    return false;
}
