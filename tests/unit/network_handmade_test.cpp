// The hand-made image: material and piece-square values on the search's scale, and
// every neuron inside the linear range of the clipped activation.
#include <gtest/gtest.h>

#include "network_position_helpers.h"

namespace {

int32_t handmade_score(TestLine* td, const char* fen) {
    EXPECT_GE(set_test_position(&td->board, fen, nullptr), 0) << fen;
    td->net.acc_stack[0].computed = 0;
    return evaluate(td, 0);
}

// Every lane even (so the shift in the activation is exact) and within 0 .. 254.
bool linear(const AccumulatorRecord& record) {
    for (const auto& half : record.acc)
        for (int16_t v : half)
            if (v < 0 || v > 2 * activation_max || v % 2) return false;
    return true;
}

}  // namespace

TEST(NetworkHandmade, ScoresOnThePawnScale) {
    use_handmade_network();
    auto td = new_thread_record();
    struct Case {
        const char* fen;
        int low, high;
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", 0, 0},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 850, 1000},     // a queen up
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", -1000, -850},   // a queen down
        {"rnbqkbnr/pppp1ppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 80, 130},       // a pawn up
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R1BQKBNR w KQkq - 0 1", -360, -280},    // a knight down
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 900, 1050},                               // endgame queen
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 100, 150},                               // endgame pawn
        {"4k3/4P3/8/8/8/8/8/4K3 w - - 0 1", 180, 260},                               // ... on the 7th
    };
    for (const Case& c : cases) {
        int32_t s = handmade_score(td, c.fen);
        EXPECT_GE(s, c.low) << c.fen;
        EXPECT_LE(s, c.high) << c.fen;
    }
}

TEST(NetworkHandmade, NeuronsStayLinearAlongPlayouts) {
    use_handmade_network();
    auto td = new_thread_record();
    const char* const starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    uint64_t state = 7;
    for (const char* fen : starts)
        for (int game = 0; game < 8; game++) {
            ASSERT_GE(set_test_position(&td->board, fen, nullptr), 0);
            td->net.acc_stack[0].computed = 0;
            for (int ply = 0; ply < 150; ply++) {
                evaluate(td, ply);
                ASSERT_TRUE(linear(td->net.acc_stack[ply])) << fen << " game " << game << " ply " << ply;
                std::vector<Move> moves = legal_moves(*td->board.current_pos);
                if (moves.empty()) break;
                make_move(td, ply, moves[test_random(state) % moves.size()]);
            }
        }
}
