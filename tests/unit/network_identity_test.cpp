// Every build gives the same accumulators and scores: a digest of both along fixed lines with
// the random image, compared with the value every build must reach.
#include <gtest/gtest.h>

#include "board/move_text.h"
#include "network_position_helpers.h"

// Plays each line move by move and folds the score and both accumulator halves of every position
// into one number, so a difference in a single lane changes the result.
TEST(NetworkIdentity, SameDigestOnEveryBuild) {
    use_network_image(random_network_image());
    auto td = new_thread_record();
    struct Line {
        const char* fen;
        const char* moves;
    };
    const Line lines[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6 c1e3 e7e5 d4b3 c8e6 f2f3 f8e7 d1d2 e8g8 e1c1"},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
         "e1c1 e8g8 d5e6 a6e2 c3e2 b4b3 e6f7 f8f7 e5f7 g8f7 f3f6 g7f6"},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "g2h1q b7a8q h1f1 e2f1 c8b6 c7c8r b6c8"},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", "e2e4 c7c5 b4c4 h4g5 e4e5 d6e5"},
    };
    // These are the 64-bit FNV-1a constants, applied to whole values instead of bytes. The order
    // of the values matters.
    uint64_t digest = 14695981039346656037ULL;
    auto mix = [&](uint64_t value) { digest = (digest ^ value) * 1099511628211ULL; };
    for (const Line& line : lines) {
        ASSERT_GE(set_test_position(&td->board, line.fen, nullptr), 0);
        td->net.acc_stack[0].computed = 0;
        int ply = 0;
        const char* text = line.moves;
        while (true) {
            // Evaluating comes first because it brings the record at this ply up to date. The
            // unsigned casts keep negative values from being sign-extended: a lane of -1 enters as
            // 65535.
            mix(uint32_t(evaluate(td, ply)));
            for (const auto& half : td->net.acc_stack[ply].acc)
                for (int16_t v : half) mix(uint16_t(v));
            // Tested after mixing, so the final position counts too: the last line's 6 moves give
            // 7 positions.
            if (!*text) break;
            const char* rest;
            Move move = find_legal_move(*td->board.current_pos, move_from_uci(*td->board.current_pos, text, &rest));
            ASSERT_NE(move, kNoMove) << line.fen << " at " << text;
            make_move(td, ply++, move);
            // Steps over the space between moves, but stays on the terminator at the end of the
            // text.
            text = *rest ? rest + 1 : rest;
        }
    }
    EXPECT_EQ(digest, 5638653490221887980ULL);
}
