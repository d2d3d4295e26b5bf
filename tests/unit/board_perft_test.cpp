// Move-path counts of published positions, for each position and its colour mirror.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/board_support.h"

namespace {

struct PerftCase {
    // Printed with the depth and the FEN when a count differs, which tells the original from its
    // mirror.
    const char* name;
    const char* fen;
    // Decides how castling is read and played, so it has to match the FEN's castling letters and
    // king squares.
    bool chess960;
    // Entry depth - 1 belongs to that depth. A zero marks a gap and is not an expected result, so
    // {0, 0, 0, 0, 1063513} checks depth 5 alone.
    std::vector<uint64_t> counts;  // depth 1, 2, ...
};

// Most rows single out one rule. In the first shielding row white has 5 moves: the rook on b1 can
// only take on a1, and the king has b2, c2, d1 and d2. Castling would leave the king on c1 and
// move the rook to d1, opening the rank to the rook on a1; a generator that missed this would
// count 6.
const PerftCase perft_cases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false,
     {20, 400, 8902, 197281, 4865609, 119060324}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false,
     {48, 2039, 97862, 4085603, 193690690}},
    {"en passant pins", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false, {14, 191, 2812, 43238, 674624, 11030083}},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false,
     {6, 264, 9467, 422333, 15833292}},
    {"promotions 2", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false,
     {44, 1486, 62379, 2103487, 89941194}},
    {"middle game", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false,
     {46, 2079, 89890, 3894594, 164075551}},
    {"castling rights", "1k6/1b6/8/8/7R/8/8/4K2R b K - 0 1", false, {0, 0, 0, 0, 1063513}},
    {"illegal en passant", "3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", false, {0, 0, 0, 0, 0, 1134888}},
    {"illegal en passant 2", "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", false, {0, 0, 0, 0, 0, 1015133}},
    {"en passant gives check", "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", false, {0, 0, 0, 0, 0, 1440467}},
    {"short castling gives check", "5k2/8/8/8/8/8/8/4K2R w K - 0 1", false, {0, 0, 0, 0, 0, 661072}},
    {"long castling gives check", "3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", false, {0, 0, 0, 0, 0, 803711}},
    {"castling", "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", false, {0, 0, 0, 1274206}},
    {"castling prevented", "r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", false, {0, 0, 0, 1720476}},
    {"promotion out of check", "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", false, {0, 0, 0, 0, 0, 3821001}},
    {"discovered check", "8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", false, {0, 0, 0, 0, 1004658}},
    {"promotion gives check", "4k3/1P6/8/8/8/8/K7/8 w - - 0 1", false, {0, 0, 0, 0, 0, 217342}},
    {"under-promotion gives check", "8/P1k5/K7/8/8/8/8/8 w - - 0 1", false, {0, 0, 0, 0, 0, 92683}},
    {"self stalemate", "K1k5/8/P7/8/8/8/8/8 w - - 0 1", false, {0, 0, 0, 0, 0, 2217}},
    {"stalemate and mate", "8/k1P5/8/1K6/8/8/8/8 w - - 0 1", false, {0, 0, 0, 0, 0, 0, 567584}},
    {"stalemate and mate 2", "8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", false, {0, 0, 0, 23527}},
    {"chess960 1", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true,
     {21, 528, 12189, 326672, 8146062, 227689589}},
    {"chess960 2", "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true,
     {21, 807, 18002, 667366, 16253601}},
    {"chess960 3", "b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", true,
     {20, 479, 10471, 273318, 6417013}},
    {"chess960 4", "qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9", true,
     {22, 593, 13440, 382958, 9183776}},
    {"chess960 5", "1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9", true,
     {28, 1120, 31058, 1171749, 34030312}},
    // The castling rook shields its king along the first rank: castling would uncover it. Counts
    // from an independent move generator.
    {"chess960 king stays, rook shields", "4k3/8/8/8/8/8/8/rRK5 w B - 0 1", true, {5, 57, 821, 12489, 201102}},
    {"chess960 king onto the rook's square", "4k3/8/8/8/8/8/8/5KRr w G - 0 1", true, {5, 57, 821, 12355, 199438}},
    {"chess960 rook on the king's destination", "4k3/8/8/8/8/8/8/q1RK4 w C - 0 1", true,
     {6, 109, 1343, 29841, 403271}},
    {"chess960 path seen from a file", "2r1k3/8/8/8/8/8/8/RK6 w A - 0 1", true, {9, 125, 1759, 27227, 400963}},
    {"chess960 long castling past the rook", "4k3/8/8/8/8/8/8/rR3K2 w B - 0 1", true, {9, 102, 1501, 22885, 375633}},
    {"chess960 shields on both wings", "1rk3r1/pp1p1pp1/8/8/8/8/PP1P1PP1/qRK2Rr1 w BFbg - 0 1", true,
     {16, 410, 5956, 164009, 2467793}},
};

// Every known depth whose count stays within the budget (0 = not published).
void check_counts(const PerftCase& test, uint64_t node_budget, bool mirrored) {
    // Stays in force for the whole function, because both reading the FEN and generating moves
    // depend on the mode.
    Chess960Scope scope(test.chess960);
    // Swapping the colours and the side to move keeps the number of move paths, so the mirrored
    // FEN is held to the same counts.
    const std::string fen = mirrored ? mirror_fen(test.fen) : std::string(test.fen);
    for (size_t depth = 1; depth <= test.counts.size(); ++depth) {
        const uint64_t expected = test.counts[depth - 1];
        // Skips the depth instead of ending the loop, because known counts can follow zeros. With
        // the quick budget the start position is checked at depths 1 to 4, up to 197281 paths, and
        // 4865609 at depth 5 is left out.
        if (expected == 0 || expected > node_budget) continue;
        // Sets the position afresh for each depth, so no count depends on what the one before it
        // left behind.
        Board* td = thread_at(fen);
        // The count is of move paths, not of distinct positions: the start position has 20 moves
        // and 20 replies to each, which gives 400 at depth 2.
        EXPECT_EQ(perft(td, static_cast<int>(depth)), expected) << test.name << " depth " << depth << " " << fen;
    }
}

// Keeps the default run quick on every build, emulated ones included.
constexpr uint64_t quick_budget = 500000;
// No count can exceed this value, so only the zeros are skipped.
constexpr uint64_t deep_budget = UINT64_MAX;

}  // namespace

// A row whose counts all lie above the budget runs nothing here. That is so for castling rights,
// with its single count of 1063513, which the deep test checks.
TEST(BoardPerft, PublishedCountsAtQuickDepths) {
    for (const PerftCase& test : perft_cases) check_counts(test, quick_budget, false);
}

// Since positions are kept from the mover's side, the mirrors exercise the turning of the board,
// the castling rights and the en passant file with the other colour to move.
TEST(BoardPerft, ColourMirrorsGiveTheSameCounts) {
    for (const PerftCase& test : perft_cases) check_counts(test, quick_budget, true);
}

// Every published depth; run with --gtest_also_run_disabled_tests (CTest label "deep").
TEST(BoardPerft, DISABLED_DeepPublishedCounts) {
    // The DISABLED_ prefix makes GoogleTest skip the test by default, which keeps hundreds of
    // millions of move paths out of a normal run.
    for (const PerftCase& test : perft_cases) check_counts(test, deep_budget, false);
}

// Runs the same depths as the deep test above with the colours swapped, and so costs about as much
// again.
TEST(BoardPerft, DISABLED_DeepColourMirrors) {
    for (const PerftCase& test : perft_cases) check_counts(test, deep_budget, true);
}
