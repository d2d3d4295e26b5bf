// History tables: bonus and gravity rule, the table-cut update and the cutoff update.
#include <gtest/gtest.h>

#include "search/history.h"
#include "search/remembered_move.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

// The expected bonuses fit 36 * d * d + 11 * d: depth 4 gives 576 + 44 = 620. Depth 31 would give
// 34937, which is cut to 32767 so that it fits the 16-bit entries.
TEST(SearchHistory, BonusAndGravity) {
    EXPECT_EQ(history_bonus(1), 47);
    EXPECT_EQ(history_bonus(4), 620);
    EXPECT_EQ(history_bonus(10), 3710);
    EXPECT_EQ(history_bonus(30), 32730);
    EXPECT_EQ(history_bonus(31), 32767);
    EXPECT_EQ(history_bonus(200), 32767);

    struct Case {
        int16_t before;
        int amount;
        int16_t after;
    };
    // The new value is h + amount - h * |amount| / 32767, with the last term rounded toward zero.
    // From 620, a bonus of 620 gives 1240 - 11 = 1229. The pull toward zero grows with the entry,
    // so an entry at 32767 stays there under the largest bonus instead of overflowing.
    const Case cases[] = {{0, 620, 620},        {620, 620, 1229},        {32767, 32767, 32767},
                          {-32767, -32767, -32767}, {1000, -620, 362}, {-1000, 620, -362}};
    for (const Case& c : cases) {
        // apply_gravity changes its argument in place, so it works on a copy and the table row
        // stays intact for the failure message.
        int16_t h = c.before;
        apply_gravity(h, c.amount);
        EXPECT_EQ(h, c.after) << c.before << " " << c.amount;
    }
}

// Any ply works as long as the stacks agree: move_stack[ply + 1] holds the move that led to the
// node, move_stack[ply] the one before it, and killers[ply] belongs to the node itself.
constexpr int ply = 2;

// Reads the entry for the side to move on the current board, so it must be called while the
// position the update saw is still set up.
int16_t main_entry(const ThreadData* td, Move m) {
    return td->main_history[black_to_move(*td->board.current_pos)][move_piece(m)][move_from(m)][move_to(m)];
}

struct CutCase {
    const char* fen;
    const char* move;
    // With this window 50 is a fail high and earns the bonus, while -50 is a fail low and earns
    // the malus.
    int score;          // alpha 0, beta 1
    bool changes;       // any table changes
    bool refutation;    // killer and counter move written
};

// Only quiet moves may touch the tables. A killer and counter move are written only on a fail high
// out of check; the histories change in the other quiet cases too.
TEST(SearchHistory, TableCutUpdate) {
    const CutCase cases[] = {
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 50, false, false},  // en passant
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", 50, false, false},    // promotion
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", 50, false, false},  // capture
        {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1e2", 50, true, false},      // in check: histories only
        {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", 50, true, true},       // castling qualifies
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", 50, true, true},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1f3", -50, true, false},    // fail low: malus only
    };
    for (const CutCase& c : cases) {
        ThreadData* td = fresh_thread();
        set_fen(td, c.fen);
        // Killers and counter moves are stored without the gives-check bit, so it is cleared here
        // or the comparisons below could fail on equal moves.
        Move m = find_move(*td->board.current_pos, c.move) & ~kMoveGivesCheck;
        // This move serves only as an index into the counter-move table; it need not fit the
        // board, where e8 holds the king.
        Move prev = make_move(kRook, 60, 59);
        td->board.move_stack[ply + 1] = prev;
        td->board.move_stack[ply] = 0;
        tt_cut_update(td, ply, pack_stored_move(m), c.score, 0, 1, 4);
        // The entry starts at 0 in a fresh thread, where gravity takes nothing off, so depth 4
        // shows up as exactly 620 or -620.
        EXPECT_EQ(main_entry(td, m), c.changes ? (c.score > 0 ? 620 : -620) : 0) << c.fen;
        EXPECT_EQ(td->killers[ply], c.refutation ? m : 0) << c.fen;
        EXPECT_EQ(td->counter_moves[0][kRook][60][59], c.refutation ? m : 0) << c.fen;
    }
}

TEST(SearchHistory, CutoffUpdateAfterANullMove) {
    ThreadData* td = fresh_thread();
    set_fen(td, "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1");
    const Position& pos = *td->board.current_pos;
    Move best = find_move(pos, "g1f3"), tried[] = {find_move(pos, "b1c3"), find_move(pos, "b1d2")};
    // A null move is the word 0, so its piece and squares are all 0 and the tables use their
    // [0][0][0] slots. The update must still write there, not skip the node.
    td->board.move_stack[ply + 1] = 0;  // reached by a null move
    td->board.move_stack[ply] = make_move(kKing, 4, 12);
    // The best move gains the depth 4 bonus, and the two quiet moves tried before it lose the same
    // amount.
    cutoff_update(td, ply, best, tried, 2, 4);
    EXPECT_EQ(main_entry(td, best), 620);
    EXPECT_EQ(main_entry(td, tried[0]), -620);
    EXPECT_EQ(main_entry(td, tried[1]), -620);
    // The first table is indexed by the piece and destination of the last move, here the null
    // move. The second uses the move before it, the king's move to square 12.
    EXPECT_EQ(td->cont_history_1[0][0][0][kKnight][move_to(best)], 620);
    EXPECT_EQ(td->cont_history_2[0][kKing][12][kKnight][move_to(tried[0])], -620);
    EXPECT_EQ(td->killers[ply], best & ~kMoveGivesCheck);
    EXPECT_EQ(td->counter_moves[0][0][0][0], best & ~kMoveGivesCheck);
}

struct RememberedCase {
    const char* fen;
    Move move;
    bool valid;
    bool chess960 = false;
};

// A remembered move may come from another position, so it must be checked against this board
// before it is played: the right piece on its start square, an empty path and destination, and for
// castling the right, the empty squares and no attack on the way.
TEST(SearchRememberedMove, ValidityTest) {
    // Squares count from a1 = 0 along the ranks, so 12 is e2 and 28 is e4.
    const Move e2e4 = make_move(kPawn, 12, 28), g1f3 = make_move(kKnight, 6, 21), a1a5 = make_move(kRook, 0, 32);
    const Move e1e2 = make_move(kKing, 4, 12), e1g1 = make_move(kKing, 4, 6) | kMoveCastling;
    // In Chess960 the king may already stand on its castling destination, so start and end are
    // equal and only the castling flag tells this from a move that goes nowhere.
    const Move g1g1 = make_move(kKing, 6, 6) | kMoveCastling, c1c1 = make_move(kKing, 2, 2) | kMoveCastling;
    // The two words built by hand carry piece codes 0 and 7 on e2 to e4. Since e2 is empty there,
    // code 0 must not pass as matching the empty square.
    const RememberedCase cases[] = {
        {kStartFen, e2e4, true},
        {"r1bqkbnr/pppppppp/8/8/8/4n3/PPPPPPPP/RNBQKBNR w KQkq - 0 1", e2e4, false},
        {"r1bqkbnr/pppppppp/8/8/4n3/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", e2e4, false},
        {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", g1f3, true},
        {"4k3/8/8/8/8/5P2/8/4K1N1 w - - 0 1", g1f3, false},
        {"4k3/8/8/8/8/5p2/8/4K1N1 w - - 0 1", g1f3, false},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", a1a5, true},
        {"4k3/8/8/8/8/p7/8/R3K3 w - - 0 1", a1a5, false},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", e1e2, true},
        {"4k3/8/8/8/8/8/8/3K4 w - - 0 1", e1e2, false},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", e1g1, true},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", e1g1, false},
        {"4k3/8/8/8/8/8/8/4KN1R w K - 0 1", e1g1, false},
        {"4k3/8/8/8/8/8/8/4K1NR w K - 0 1", e1g1, false},
        {"4k3/8/b7/8/8/8/8/4K2R w K - 0 1", e1g1, false},  // f1 attacked
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", Move(0) | (12 << 3) | (28 << 9), false},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", Move(7) | (12 << 3) | (28 << 9), false},
        // Chess960: a castling remembered from another start is played only from the king's square,
        // and never when the castling rook shields its king.
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", e1g1, false, true},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", g1g1, true, true},
        {"4k3/8/8/8/8/8/8/1RK5 w B - 0 1", c1c1, true, true},
        {"4k3/8/8/8/8/8/8/rRK5 w B - 0 1", c1c1, false, true},
    };
    ThreadData* td = fresh_thread();
    for (const RememberedCase& c : cases) {
        set_fen(td, c.fen, nullptr, c.chess960);
        EXPECT_EQ(quiet_move_pseudo_legal(td, c.move), c.valid) << c.fen;
    }
}

}  // namespace
