// Accumulators kept up to date move by move, lazily and through the refresh cache, against a
// fresh build of the same position; scores against the plain output layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/move_text.h"
#include "network/feature_index.h"
#include "network_position_helpers.h"

namespace {

constexpr int playout_plies = 120;

// Positions that reach castling of both kinds, en passant, capture-promotions and king moves;
// the Chess960 ones castle king-side with the king staying on g1.
struct Start {
    const char* fen;
    bool chess960;
};
const Start starts[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
    {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", true},
    {"1rqbnbkr/pppppppp/8/8/8/8/PPPPPPPP/1RQBNBKR b HBhb - 0 1", true},
};

// Picks the moves that exercise the update most often: castling, en passant, promotions,
// captures and king moves before the others.
Move pick_move(const std::vector<Move>& moves, uint64_t& state) {
    std::vector<Move> special;
    for (Move move : moves)
        if (move & (kMoveCastling | kMoveCapture | kMovePromotion) || move_piece(move) == kKing) special.push_back(move);
    if (!special.empty() && test_random(state) % 2) return special[test_random(state) % special.size()];
    return moves[test_random(state) % moves.size()];
}

// Accumulators summed from the feature lists that a trainer reads: they must equal the engine's.
void expect_features_match(const Position& pos, const AccumulatorRecord& fresh, const std::string& line) {
    ActiveFeatures features;
    active_features(pos, &features);
    EXPECT_EQ(features.output_bucket, output_bucket(pos.occupied)) << line;
    for (int h = 0; h < 2; h++) {
        std::vector<int16_t> sum(image_ft_biases(), image_ft_biases() + ft_outputs);
        for (int i = 0; i < features.count[h]; i++)
            for (int j = 0; j < ft_outputs; j++) sum[j] = int16_t(uint16_t(sum[j]) + uint16_t(ft_weights[features.index[h][i]][j]));
        ASSERT_EQ(std::memcmp(sum.data(), fresh.acc[h], sizeof fresh.acc[h]), 0) << "perspective " << h << line;
    }
}

class NetworkIncremental : public testing::Test {
protected:
    static void SetUpTestSuite() { use_network_image(random_network_image()); }

    // Evaluates at ply and compares with a fresh build of the position and the plain layer;
    // the records of the plies passed on the way (above checked) are compared as well.
    void expect_fresh(TestLine* td, int ply, int checked, const std::string& line) {
        int32_t score = evaluate(td, ply);
        alignas(64) static AccumulatorRecord fresh;
        for (int p = std::min(checked + 1, ply); p <= ply; p++) {
            const Position* pos = td->board.current_pos - (ply - p);
            build_accumulators(pos, &fresh);
            const AccumulatorRecord& record = td->net.acc_stack[p];
            ASSERT_EQ(record.computed, 1) << line;
            ASSERT_EQ(std::memcmp(record.acc, fresh.acc, sizeof fresh.acc), 0)
                << "accumulators differ at ply " << p << line;
        }
        ASSERT_EQ(score, reference_score(fresh, *td->board.current_pos)) << "score differs at ply " << ply << line;
        expect_features_match(*td->board.current_pos, fresh, line);
    }
};

TEST_F(NetworkIncremental, RandomPlayoutsEqualFreshBuilds) {
    auto td = new_thread_record();
    uint64_t state = 2024;
    int castlings = 0, castlings_in_place = 0, en_passants = 0, promotions = 0, king_moves = 0, null_moves = 0, take_backs = 0;
    for (const Start& start : starts) {
        Chess960Scope chess960(start.chess960);
        for (int game = 0; game < 12; game++) {
            ASSERT_GE(set_test_position(&td->board, start.fen, nullptr), 0) << start.fen;
            std::string line = "\n";
            line += start.fen;
            line += " moves";
            Position* root = td->board.current_pos;
            td->net.acc_stack[0].computed = 0;
            int ply = 0, checked = -1;   // records up to checked are known right
            while (ply < playout_plies) {
                // Evaluate at about every other ply, so that updates also catch up over several.
                if (test_random(state) % 2) {
                    expect_fresh(td, ply, checked, line);
                    checked = ply;
                }
                if (HasFatalFailure()) return;
                std::vector<Move> moves = legal_moves(*td->board.current_pos);
                if (moves.empty() || (ply > 4 && test_random(state) % 16 == 0)) {
                    // Take back a few plies and go on along another line.
                    int back = 1 + int(test_random(state) % (ply < 6 ? ply + 1 : 6));
                    if (back > ply) break;
                    td->board.current_pos -= back;
                    ply -= back;
                    checked = std::min(checked, ply);
                    line += " back ";
                    line += std::to_string(back);
                    take_backs++;
                    continue;
                }
                if (!in_check(*td->board.current_pos) && test_random(state) % 12 == 0) {
                    make_null_move(td, ply);
                    line += " null";
                    null_moves++;
                } else {
                    Move move = pick_move(moves, state);
                    castlings += (move & kMoveCastling) != 0;
                    castlings_in_place += (move & kMoveCastling) && move_from(move) == move_to(move);
                    en_passants += (move & kMoveEnPassant) != 0;
                    promotions += (move & kMovePromotion) != 0;
                    king_moves += move_piece(move) == kKing;
                    line += ' ';
                    line += move_to_uci(move, *td->board.current_pos).text;
                    make_move(td, ply, move);
                }
                ply++;
                ASSERT_EQ(td->board.current_pos, root + ply);
            }
        }
    }
    // The playouts must have reached every kind of move.
    EXPECT_GT(castlings, 10);
    EXPECT_GT(castlings_in_place, 0);
    EXPECT_GT(en_passants, 3);
    EXPECT_GT(promotions, 10);
    EXPECT_GT(king_moves, 50);
    EXPECT_GT(null_moves, 20);
    EXPECT_GT(take_backs, 20);
}

}  // namespace
