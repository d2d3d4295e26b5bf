// UCI move text: every legal move's text reads back as the same move, in both castling
// modes, and the texts of the position command's edge cases.
#include <cstring>
#include <string>
#include <vector>

#include "board/do_move.h"
#include "board/move_text.h"
#include "tests/unit/board_support.h"

namespace {

// Between them these positions bring up castling on both wings, en passant and promotions, by
// capture as well as by push, so four-letter and five-letter texts both occur.
const std::vector<const char*> round_trip_fens = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
};

// Letters such as HFhf name the files of the castling rooks; the last FEN keeps KQkq, which this
// mode reads too. With the king on b1 and a rook on a1, castling is written b1a1, so it stays
// distinct from the plain king step b1c1, although the king ends on c1 both times.
const std::vector<const char*> round_trip_960_fens = {
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
    "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1",
    "4k3/8/8/8/8/8/8/4K1R1 w G - 0 1",
    "rk5r/8/8/8/8/8/8/RK5R w HAha - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
};

// Reads a move text back in pos as the position command does.
Move read_back(const Position& pos, const char* text) {
    // Receives the place where reading stopped; the texts passed here are single moves, so it is
    // not used.
    const char* rest;
    return find_legal_move(pos, move_from_uci(pos, text, &rest));
}

// Checks each legal move of the current position, then plays it and repeats one level down until
// depth reaches 1. td must come back at the same position it was called with.
void expect_round_trips(Board* td, int depth) {
    const Position& pos = *td->current_pos;
    for (Move move : legal_moves(pos)) {
        const MoveText text = move_to_uci(move, pos);
        const size_t length = std::strlen(text.text);
        // A promotion adds one piece letter to the two squares; castling has four letters like any
        // other move.
        EXPECT_EQ(length, (move & kMovePromotion) ? 5u : 4u);
        EXPECT_EQ(read_back(pos, text.text), move) << text.text;
        if (depth > 1) {
            do_move(td, move, nullptr);
            expect_round_trips(td, depth - 1);
            // Steps back to the slot that pos refers to. Without it the next move of the loop
            // would be played on the position after this one.
            --td->current_pos;
        }
    }
}

}  // namespace

TEST(BoardMoveText, EveryLegalMoveReadsBack) {
    const struct {
        bool chess960;
        const std::vector<const char*>& fens;
    } modes[] = {{false, round_trip_fens}, {true, round_trip_960_fens}};
    for (const auto& mode : modes) {
        // The mode has to be set before thread_at reads the FEN, since castling rights are read
        // according to it.
        Chess960Scope scope(mode.chess960);
        for (const char* fen : mode.fens) {
            // The mirrored FEN gives the other side the move, so the texts of both colours are
            // covered.
            for (const std::string& f : {std::string(fen), mirror_fen(fen)}) {
                SCOPED_TRACE(f);
                expect_round_trips(thread_at(f), 2);
            }
        }
    }
}

TEST(BoardMoveText, CastlingTextsInBothModes) {
    const char* fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    struct Case {
        bool chess960;
        const char* token;
        const char* text;  // of the move read from the token
    } cases[] = {
        {false, "e1g1", "e1g1"}, {false, "e1h1", "e1g1"}, {false, "e1c1", "e1c1"}, {false, "e1a1", "e1c1"},
        {true, "e1h1", "e1h1"},  {true, "e1g1", "e1h1"},  {true, "e1a1", "e1a1"},
    };
    for (const Case& c : cases) {
        // Each case sets its own mode and reads the FEN again under it.
        Chess960Scope scope(c.chess960);
        const Position& pos = *thread_at(fen)->current_pos;
        const Move move = read_back(pos, c.token);
        ASSERT_NE(move, kNoMove) << c.token;
        EXPECT_TRUE(move & kMoveCastling) << c.token;
        // Reading accepts either notation, but writing has one form per mode: e1h1 read in
        // standard chess comes back as e1g1, and e1g1 read in Chess960 as e1h1.
        EXPECT_STREQ(move_to_uci(move, pos).text, c.text) << c.token;
    }
}

TEST(BoardMoveText, BlackMovesAndPromotions) {
    Chess960Scope scope(false);
    const Position& black = *thread_at("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")->current_pos;
    // The position is kept from the mover's side, so the text has to be turned back to real board
    // squares: e7e5, not e2e4.
    EXPECT_STREQ(move_to_uci(read_back(black, "e7e5"), black).text, "e7e5");
    const Position& promo = *thread_at("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1")->current_pos;
    const Move knight = read_back(promo, "b7b8n");
    EXPECT_EQ(move_promoted(knight), kKnight);
    EXPECT_STREQ(move_to_uci(knight, promo).text, "b7b8n");
    EXPECT_EQ(move_promoted(read_back(promo, "b7b8q")), kQueen);
    EXPECT_EQ(read_back(promo, "b7b8"), kNoMove);   // promotion letter missing
    EXPECT_EQ(read_back(promo, "b7b8k"), kNoMove);  // not a promotion piece
}
