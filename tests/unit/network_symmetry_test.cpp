// A position scores the same as its colour-reversed twin, and as its file mirror when no
// castling rights are left: the features are relative to the side to move and folded by the
// king's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_position_helpers.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// Files mirrored; only for positions without castling rights.
std::string file_mirrored(const std::string& fen) {
    std::vector<std::string> fields = split(fen, ' ');
    std::vector<std::string> ranks = split(fields[0], '/');
    std::string board;
    for (size_t r = 0; r < ranks.size(); r++) board += std::string(ranks[r].rbegin(), ranks[r].rend()) + (r < 7 ? "/" : "");
    std::string ep = fields[3];
    if (ep != "-") ep[0] = char('a' + 'h' - ep[0]);
    return board + " " + fields[1] + " - " + ep + " " + fields[4] + " " + fields[5];
}

const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w - f6 0 3",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R b - - 3 8",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/8/4k3/8/2Q5/8/4K3/8 b - - 0 1",
    "2kr3r/ppp2ppp/2n5/8/8/2N5/PPP2PPP/2KR3R w - - 0 1",
};

}  // namespace

TEST(NetworkSymmetry, ColourReversedTwinAndFileMirror) {
    use_network_image(random_network_image());
    auto td = new_thread_record();
    auto score = [&](const std::string& fen) {
        EXPECT_GE(set_test_position(&td->board, fen.c_str(), nullptr), 0) << fen;
        td->net.acc_stack[0].computed = 0;
        return evaluate(td, 0);
    };
    for (const char* fen : positions) {
        int32_t s = score(fen);
        EXPECT_EQ(score(mirror_fen(fen)), s) << fen << " reversed: " << mirror_fen(fen);
        std::string no_rights = fen;
        if (split(no_rights, ' ')[2] != "-") continue;
        EXPECT_EQ(score(file_mirrored(fen)), s) << fen << " mirrored: " << file_mirrored(fen);
        EXPECT_EQ(score(mirror_fen(file_mirrored(fen))), s) << fen;
    }
}
