// Chess960 positions searched one after another by one engine, with no "ucinewgame" between them,
// as some GUIs send them: every answer must be a legal "bestmove" (and a legal "ponder" move), and
// the engine must exit with 0. Each position is one of the 960 starts followed by random plies,
// so that killers, counter moves and table entries of one start meet the next.
//   kastelo-chess960-sequence [--positions N] [--seed S]   (engine from KASTELO_ENGINE)
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "board/do_move.h"
#include "board/tables.h"
#include "tests/fuzz/legal_moves.h"
#include "tools/support/chess960_starts.h"
#include "tools/support/engine_process.h"

namespace {

constexpr int answer_bound_ms = 120000;  // a sanitizer build under load is slow
constexpr int max_random_plies = 24;

Board board;

// Random legal plies from the start, in the engine's notation (king takes rook to castle).
std::string random_plies(const std::string& fen, std::mt19937_64& random) {
    set_position(&board, fen.c_str(), nullptr, true);
    std::string played;
    for (int n = int(random() % (max_random_plies + 1)); n > 0; n--) {
        MoveEntry list[kMaxMoves];
        MoveEntry* end = gen_legal_moves(*board.current_pos, list);
        if (end == list) break;
        // Castling, when legal, at every other chance, so that castling moves get remembered.
        MoveEntry* pick = list + random() % uint64_t(end - list);
        for (MoveEntry* m = list; m < end; m++)
            if ((m->move & kMoveCastling) && random() % 2) pick = m;
        played += (played.empty() ? "" : " ") + std::string(move_to_uci(pick->move, *board.current_pos).text);
        do_move(&board, pick->move, nullptr);
    }
    return played;
}

std::string go_command(std::mt19937_64& random) {
    if (random() % 4 == 0) return "go depth " + std::to_string(1 + random() % 6);
    return "go nodes " + std::to_string(500 + random() % 4000);
}

// "" when the answer is a legal bestmove with, if any, a legal ponder move.
std::string check_answer(const std::string& line, const std::string& fen, const std::string& moves) {
    const std::set<std::string> legal = legal_moves(&board, fen, moves, true);
    const std::string move = word_after(line, "bestmove");
    if (legal.empty()) return move == "0000" ? "" : "expected bestmove 0000";
    if (!legal.count(move)) return "not a legal move";
    const std::string ponder = word_after(line, "ponder");
    if (ponder.empty()) return "";
    const std::string after = moves.empty() ? move : moves + " " + move;
    return legal_moves(&board, fen, after, true).count(ponder) ? "" : "ponder move not legal";
}

// Sends every position and its "go", waits for each "bestmove"; returns the number of faults.
int run_sequence(EngineProcess& engine, int positions, std::mt19937_64& random) {
    send_text(engine, "setoption name Hash value 8\nsetoption name UCI_Chess960 value true\n");
    int faults = 0;
    for (int i = 0; i < positions; i++) {
        const std::string fen = chess960_start_fen(int(random() % chess960_start_count));
        const std::string moves = random_plies(fen, random);
        const std::string go = go_command(random);
        send_text(engine, "position fen " + fen + (moves.empty() ? "" : " moves " + moves) + "\n" + go + "\n");
        std::string line;
        do {
            if (!read_line(engine, line, answer_bound_ms)) {
                std::printf("position %d: no bestmove (the engine ended or hung) for %s moves %s\n", i, fen.c_str(),
                            moves.c_str());
                return faults + 1;
            }
        } while (line.rfind("bestmove", 0) != 0);
        const std::string fault = check_answer(line, fen, moves);
        if (!fault.empty()) {
            std::printf("position %d: %s: %s for %s moves %s (%s)\n", i, fault.c_str(), line.c_str(), fen.c_str(),
                        moves.c_str(), go.c_str());
            faults++;
        }
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    int positions = 300;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--positions")) positions = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    if (argc % 2 == 0 || positions <= 0) {
        std::printf("usage: kastelo-chess960-sequence [--positions N] [--seed S]\n");
        return 2;
    }
    init_board_tables();
    std::mt19937_64 random(seed);
    EngineProcess engine;
    if (!start_engine(engine, {})) {
        std::printf("the engine did not start\n");
        return 1;
    }
    int faults = run_sequence(engine, positions, random);
    send_text(engine, "quit\n");
    const int status = wait_exit(engine, answer_bound_ms);
    if (status != 0) {
        std::printf("exit status %d\n", status);
        faults++;
    }
    std::printf("seed %" PRIu64 ": %d Chess960 positions in one session, %d faults\n", seed, positions, faults);
    return faults == 0 ? 0 : 1;
}
