// Static exchange evaluation: one table of positions and moves with their exchange values.
#include <gtest/gtest.h>

#include "search/see.h"
#include "tests/unit/search_support.h"

namespace {

using namespace search_test;

struct SeeCase {
    const char* fen;
    const char* move;
    int value;
};

const SeeCase see_cases[] = {
    // Pawn takes an undefended knight.
    {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 300},
    // Knight takes a pawn defended by a pawn: the recapture gains more than a pawn, the sequence stops.
    {"4k3/8/2p5/3p4/8/4N3/8/4K3 w - - 0 1", "e3d5", -200},
    // Rook takes a pawn defended by a bishop; the rook behind never gets to capture.
    {"4k3/8/8/2b5/3p4/8/3R4/3RK3 w - - 0 1", "d2d4", -400},
    // Quiet knight move to a square attacked by a pawn.
    {"4k3/8/8/2p5/8/8/2N5/4K3 w - - 0 1", "c2d4", -300},
    // Queen takes a pawn defended only by the king; with a rook also bearing on it the king may not recapture.
    {"8/8/8/3k4/3p4/8/8/3QK3 w - - 0 1", "d1d4", -900},
    {"8/8/8/3k4/3p3R/8/8/3QK3 w - - 0 1", "d1d4", 100},
    // Queen promotion on an empty, undefended square.
    {"8/4P3/8/8/8/8/k7/4K3 w - - 0 1", "e7e8q", 900},
    // A king move counts only what it captures, even on a defended square.
    {"4k3/8/8/8/8/2b5/3p4/4K3 w - - 0 1", "e1d2", 100},
    // En passant: the taken pawn still blocks the rook's file from below.
    {"4k3/8/8/3pP3/8/8/3r4/4K3 w - d6 0 1", "e5d6", 100},
    // Queen takes a pawn defended by a pawn; pawn takes a defended knight.
    {"4k3/8/4p3/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -900},
    {"4k3/8/4p3/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 200},
    // Black to move: the squares are seen from black's side.
    {"4k3/8/8/4p3/3P4/8/8/4K3 b - - 0 1", "e5d4", 100},
    // Under-promotion to a knight with capture, defended by a rook.
    {"1r2k3/P2n4/8/8/8/8/8/4K3 w - - 0 1", "a7b8n", 500 + 300 - 100 - 300},
};

TEST(SearchSee, ExchangeValues) {
    ThreadData* td = fresh_thread();
    for (const SeeCase& c : see_cases) {
        set_fen(td, c.fen);
        const char* rest;
        Move m = move_from_uci(*td->board.current_pos, c.move, &rest);  // pseudo-legal is enough here
        ASSERT_NE(m, 0u) << c.move;
        EXPECT_EQ(see(td, m), c.value) << c.fen << " " << c.move;
    }
}

}  // namespace
