// Making a move: feature change codes, castling rights, en passant and the king flag.
#include <string>

#include "board/do_move.h"
#include "board/move_text.h"
#include "board/position.h"
#include "tests/unit/board_support.h"

namespace {

struct ChangeCase {
    const char* fen;
    bool chess960;
    const char* token;
    std::vector<int32_t> codes;
    bool king_moved;
};

const ChangeCase change_cases[] = {
    {kStartFen, false, "e2e4", {12, 20508}, false},
    // en passant on d6: the pawn on d5 goes first
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", false, "e5d6", {(1 + 4) * 64 + 35, 36, 20480 + 43}, false},
    // capturing queen promotion: captured rook, pawn, queen
    {"1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1", false, "a7b8q", {(4 + 4) * 64 + 57, 48, 20480 + 4 * 64 + 57}, false},
    {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", false, "e1d2", {(1 + 4) * 64 + 11}, true},
    {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, "e1e2", {}, true},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", {199, 20677}, true},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1c1", {192, 20675}, true},
    // black's view: the codes use the mover's squares
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", false, "e8c8", {192, 20675}, true},
    // Chess960 castling with the king already on g1
    {"4k3/8/8/8/8/8/8/6KR w H - 0 1", true, "g1h1", {199, 20677}, false},
    {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", true, "b1a1", {192, 20675}, true},
};

Board* made(const char* fen, const char* token, AccumulatorRecord* record) {
    Board* td = thread_at(fen);
    const Position& pos = *td->current_pos;
    const char* rest;
    const Move move = find_legal_move(pos, move_from_uci(pos, token, &rest));
    EXPECT_NE(move, kNoMove) << token;
    do_move(td, move, record);
    return td;
}

}  // namespace

TEST(BoardDoMove, FeatureChangeCodes) {
    for (const ChangeCase& c : change_cases) {
        Chess960Scope scope(c.chess960);
        AccumulatorRecord& record = change_records()[0];
        made(c.fen, c.token, &record);
        EXPECT_EQ(std::vector<int32_t>(record.changes, record.changes + record.change_count), c.codes) << c.token;
        EXPECT_EQ(record.king_moved, c.king_moved) << c.token;
    }
}

TEST(BoardDoMove, CastlingRightsAndEnPassant) {
    Chess960Scope scope(false);
    AccumulatorRecord record;
    const struct {
        const char* fen;
        const char* token;
        uint16_t castling;  // in the new side to move's view
        int ep_file;
    } cases[] = {
        {kStartFen, "e2e4", 0x0707, kNoEpFile},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", 0x8787, kNoEpFile},   // both queen-side rights go
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 0x0808, kNoEpFile},   // both king-side rights go
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1e2", 0x8807, kNoEpFile},   // king move: both own rights
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1", 0x8707, kNoEpFile},   // rook leaves a1
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h2", 0x0807, kNoEpFile},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a7", 0x8707, kNoEpFile},   // rook leaves a1 along the file
        {"4k3/8/8/8/5p2/8/4P3/4K3 w - - 0 1", "e2e4", 0x8888, 4},              // pawn beside the target
        {"4k3/8/8/8/r4p1K/8/4P3/8 w - - 0 1", "e2e4", 0x8888, 4},              // even a pinned one
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", 0x8888, kNoEpFile},
    };
    for (const auto& c : cases) {
        Board* td = made(c.fen, c.token, &record);
        const Position& pos = *td->current_pos;
        EXPECT_EQ(pos.castling, c.castling) << c.fen << " " << c.token;
        EXPECT_EQ(pos.ep_file, c.ep_file) << c.fen << " " << c.token;
        EXPECT_EQ(pos.key, compute_key(pos)) << c.fen << " " << c.token;
    }
}

TEST(BoardDoMove, CheckFlagComesFromTheMoveWord) {
    Chess960Scope scope(false);
    Board* td = thread_at("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    do_move(td, make_move(kRook, 0, 56), nullptr);  // gives check, bit left clear
    EXPECT_FALSE(in_check(*td->current_pos));
    --td->current_pos;
    do_move(td, make_move(kRook, 0, 56) | kMoveGivesCheck, nullptr);
    EXPECT_TRUE(in_check(*td->current_pos));
}
