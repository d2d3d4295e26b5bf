// Move picker properties over many positions from random legal walks: every legal move exactly once
// (the quiescence form: exactly its kinds of moves), in the order classes of the sort keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/picker.h"
#include "search/see.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

// The third start has white pawns on the seventh rank and black pawns on the second, so
// promotions, with and without capture, arise within a few plies.
const char* const walk_starts[] = {
    kStartFen,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
};

// The fixed seed makes a failing walk repeat exactly. The state must not be zero, because shifts
// and xors would keep it zero.
struct Rng {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // Gives 0 to n - 1. n must be positive, so the walk leaves on an empty move list before
    // drawing from it.
    int below(int n) { return int(next() % uint64_t(n)); }
};

struct Picked {
    Move move;
    int32_t key;
};

// Key and move word as one number; captures and promotions were ordered before their gives-check bit was set.
int64_t order_value(const Picked& p) {
    Move word = (p.move & (kMoveCapture | kMovePromotion)) ? p.move & ~kMoveGivesCheck : p.move;
    // The key fills the upper 32 bits and decides first; the move word below breaks ties. Of two
    // moves with key 50, the one with the larger word counts as better.
    return int64_t(uint64_t(int64_t(p.key)) << 32 | word);
}

bool is_underpromotion(Move m) { return (m & kMovePromotion) && move_promoted(m) != kQueen; }

// Order class of a sort key returned by the search form.
int search_class(int32_t key) {
    // The test is strict, so the table move's own key is not class 1; the caller steps over that
    // move before comparing classes.
    if (key > key_tt_move) return 1;  // good captures and queen promotions
    if (key == key_refutation) return 2;
    if (key >= key_losing_limit) return 3;  // quiet moves
    // These keys lie below key_losing_limit, and check_search_form expects a negative exchange
    // value for them.
    if (key > key_underpromotion_top) return 4;
    return 5;
}

// Works on a copy, so the picking order survives for later checks. Duplicates stay in, so a move
// handed out twice makes the comparison fail.
std::vector<Move> sorted(std::vector<Move> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Every move a picker hands out, with its key; next(&key) is one call of the picker.
template <typename Next>
std::vector<Picked> drain(Next next) {
    std::vector<Picked> picked;
    int32_t key;
    while (Move m = next(&key)) picked.push_back({m, key});
    return picked;
}

void check_search_form(ThreadData* td, Move tt_move, int depth, const std::vector<Move>& legal) {
    const Position& pos = *td->board.current_pos;
    MovePicker mp;
    init_picker(&mp, td, tt_move);
    std::vector<Picked> picked = drain([&](int32_t* key) { return next_move(td, &mp, depth, 0, false, key); });

    // Below depth 9 underpromotions are left out unless one is the table move. A lone pawn push to
    // the last rank thus counts once at depth 8 and four times at depth 9.
    std::vector<Move> expected, got;
    for (Move m : legal)
        if (depth >= 9 || !is_underpromotion(m) || m == tt_move) expected.push_back(m);
    for (const Picked& p : picked) got.push_back(p.move);
    // Must be fatal: picked[0] is read below, and this equality proves the list is not empty when
    // there is a table move.
    ASSERT_EQ(sorted(got), sorted(expected)) << "depth " << depth;

    size_t first = 0;
    if (tt_move) {
        EXPECT_EQ(picked[0].move, tt_move);
        EXPECT_EQ(picked[0].key, key_tt_move);
        first = 1;
    }
    for (size_t i = first; i < picked.size(); ++i) {
        const Picked& p = picked[i];
        int c = search_class(p.key);
        if (in_check(pos)) {
            EXPECT_NE(c, 2);
        }
        // Only a piece worth more than its victim needs the exchange test. A pawn (100) taking a
        // knight (300) gains even if it is lost.
        if (c == 1 && move_piece(p.move) != kKing &&
            piece_value[move_piece(p.move)] > piece_value[move_captured(p.move)]) {
            EXPECT_GE(see(td, p.move), 0);
        }
        if (c == 4) {
            EXPECT_LT(see(td, p.move), 0);
        }
        if (i == first) continue;
        const Picked& q = picked[i - 1];
        int prev = search_class(q.key);
        EXPECT_LE(prev, c) << "classes out of order";
        // Refutations share one key, so their order says nothing about the move word and is not
        // compared. Elsewhere the order must be strictly falling.
        if (prev == c && c != 2) {
            EXPECT_GT(order_value(q), order_value(p)) << "not best first";
        }
    }
}

void check_quiescence_form(ThreadData* td, Move tt_move, int check_switch, const std::vector<Move>& legal) {
    const Position& pos = *td->board.current_pos;
    MovePicker mp;
    init_qpicker(&mp, td, tt_move);
    std::vector<Picked> picked = drain([&](int32_t* key) { return next_qmove(td, &mp, check_switch, 0, key); });

    std::vector<Move> expected, got;
    for (Move m : legal) {
        bool wanted;
        // The order of these cases matters: the table move is wanted whatever its kind, and in
        // check quiet evasions count too. Otherwise a quiet move must give check, which is wanted
        // at switch 0 but not at -1, and castling is left out even then.
        if (m == tt_move) wanted = true;
        else if (in_check(pos)) wanted = !is_underpromotion(m);
        else if (m & (kMoveCapture | kMovePromotion)) wanted = !is_underpromotion(m);
        else wanted = check_switch >= 0 && (m & kMoveGivesCheck) && !(m & kMoveCastling);
        if (wanted) expected.push_back(m);
    }
    for (const Picked& p : picked) got.push_back(p.move);
    ASSERT_EQ(sorted(got), sorted(expected)) << "switch " << check_switch;
    if (tt_move) {
        EXPECT_EQ(picked[0].move, tt_move);
    }
}

TEST(SearchPicker, EveryMoveOnceInItsClassOverRandomWalks) {
    ThreadData* td = fresh_thread();
    Rng rng;
    int positions = 0, checks = 0;
    for (const char* fen : walk_starts) {
        for (int walk = 0; walk < 4; ++walk) {
            set_fen(td, fen);
            Move old_quiet = 0;
            for (int ply = 0; ply < 60; ++ply) {
                const Position& pos = *td->board.current_pos;
                std::vector<Move> legal = legal_moves(pos);
                if (legal.empty()) break;
                ++positions;
                checks += in_check(pos);

                // Remembered moves: sometimes from this position, sometimes stale ones.
                Move quiet = 0;
                // A position may have no quiet move, so the draw gives up after four tries and
                // leaves 0, an empty killer.
                for (int tries = 0; tries < 4 && !quiet; ++tries) {
                    Move m = legal[size_t(rng.below(int(legal.size())))];
                    if (!(m & (kMoveCapture | kMovePromotion))) quiet = m & ~kMoveGivesCheck;
                }
                td->killers[0] = rng.below(2) ? quiet : old_quiet;
                // From the second ply on this is the move that led here, the one whose counter
                // move is looked up.
                Move prev = td->board.move_stack[1];
                td->counter_moves[black_to_move(pos)][move_piece(prev)][move_from(prev)][move_to(prev)] =
                    rng.below(2) ? old_quiet : quiet;
                // Kept when no quiet move was drawn, so the stale move can be several plies old
                // and illegal by now; the picker must not hand it out then.
                if (quiet) old_quiet = quiet;

                // Two draws in three supply a table move; the rest test the picker without one.
                Move tt_move = rng.below(3) ? legal[size_t(rng.below(int(legal.size())))] : 0;
                // Depths 8 and 9 lie on either side of the underpromotion limit.
                for (int depth : {8, 9}) check_search_form(td, tt_move, depth, legal);
                for (int sw : {0, -1}) check_quiescence_form(td, tt_move, sw, legal);
                // A fatal assertion in a helper returns only from that helper, so the walk has to
                // stop itself here.
                if (HasFatalFailure()) return;

                Move m = legal[size_t(rng.below(int(legal.size())))];
                td->board.move_stack[0] = td->board.move_stack[1];
                td->board.move_stack[1] = m;
                do_move(&td->board, m, nullptr);
                if (td->board.current_pos - td->board.position_stack > 200) break;
            }
        }
    }
    // Guards against walks that end early and test little: 5 starts, 4 walks and 60 plies allow at
    // most 1200 positions.
    EXPECT_GT(positions, 500);
    EXPECT_GT(checks, 20);
}

}  // namespace
