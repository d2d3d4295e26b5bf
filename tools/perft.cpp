// kastelo-perft [--chess960] DEPTH "FEN"
// Counts the leaves of the legal move tree below each root move, then the total, with
// the engine's own generators, legality test, gives-check bits and do_move.
#include "board/perft.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/set_position.h"
#include "board/tables.h"

namespace {

Board board;

int usage() {
    std::fprintf(stderr, "usage: kastelo-perft [--chess960] DEPTH \"FEN\"\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool chess960 = false;
    if (arg < argc && std::strcmp(argv[arg], "--chess960") == 0) {
        chess960 = true;
        ++arg;
    }
    // The FEN contains blanks, so it has to arrive quoted as one argument; unquoted, its fields
    // raise the count and end here.
    if (argc - arg != 2) return usage();
    const int depth = std::atoi(argv[arg]);
    // Also catches text that is not a number, for which atoi gives 0.
    if (depth < 1) return usage();

    init_board_tables();
    if (set_position(&board, argv[arg + 1], nullptr, chess960) < 0) {
        std::fprintf(stderr, "Invalid FEN\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const Position& root = *board.current_pos;
    MoveEntry list[kMaxMoves];
    MoveEntry* const end = gen_all_moves(root, list);
    uint64_t total = 0;
    for (const MoveEntry* entry = list; entry != end; ++entry) {
        Move move = entry->move;
        // The generated list may hold moves that leave the king in check; they are neither printed
        // nor counted.
        if (!move_is_legal(root, move)) continue;
        // Done on the local copy and before do_move, which receives the move with this already
        // settled.
        if (move & (kMoveCapture | kMovePromotion)) set_gives_check(root, move);
        // At depth 1 the root move is itself a leaf and counts as 1 without being played; at depth
        // 3 perft counts the two plies below it.
        uint64_t nodes = 1;
        if (depth > 1) {
            do_move(&board, move, nullptr);
            nodes = perft(&board, depth - 1);
            // Takes the move back by returning to the root's entry, so the next iteration again
            // starts from the position that root refers to.
            --board.current_pos;
        }
        std::printf("%s: %" PRIu64 "\n", move_to_uci(move, root).text, nodes);
        total += nodes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nNodes per second: %.0f\n", seconds > 0 ? total / seconds : 0.0);
    std::printf("Nodes searched: %" PRIu64 "\n", total);
    return 0;
}
