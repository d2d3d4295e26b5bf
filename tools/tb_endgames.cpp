// Endgames played out by one engine process on both sides at a fast time control, tablebases
// on: from won positions the winner must mate before the fifty-move rule; from drawn positions
// nobody may be mated. The first search of each game must show "tbhits" and the root's
// tablebase score. The engine is KASTELO_ENGINE (run through KASTELO_RUNNER when set).
//   kastelo-tb-endgames [--time MS] [--inc MS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "board/board.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/movegen.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "tools/support/engine_process.h"

namespace {

// Referees games that one engine process plays against itself and counts those that end wrongly.
// main starts the engine, waits for its readiness and hands each Endgame to play. There the move
// list is the game's state: every ply rebuilds the position from the starting FEN and that list,
// looks for an end of the game, and otherwise sends the same list to the engine and appends its
// answer. Legality and results are judged on the program's own board, not on the engine's word.
constexpr int timeout_ms = 120000;
constexpr int drawn_game_plies = 80;   // long enough for the defence to show
constexpr int max_game_plies = 400;
// Counted in plies like rule50: fifty moves by each side.
constexpr int fifty_move_plies = 100;

struct Endgame {
    const char* what;
    const char* fen;
    bool won;  // the side to move wins; otherwise a draw
};

// The won flag is from the view of the side to move in the FEN, and play relies on that when it
// tells winner from loser by the parity of the ply.
const Endgame endgames[] = {
    {"KQvK", "8/8/8/4k3/8/8/8/KQ6 w - - 0 1", true},
    {"KRvK", "8/8/8/4k3/8/8/8/R3K3 w - - 0 1", true},
    {"KBNvK", "8/8/8/4k3/8/8/8/1N2K2B w - - 0 1", true},
    {"KPvK", "4k3/8/4K3/8/4P3/8/8/8 w - - 0 1", true},
    {"KQvKR", "8/8/3k4/8/8/2r5/8/1Q2K3 w - - 0 1", true},
    {"KPvK drawn", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", false},
    {"KRvKB", "8/8/3kb3/8/8/3K4/8/7R w - - 0 1", false},
    {"KQvKQ", "3q4/8/3k4/8/8/3K4/8/3Q4 w - - 0 1", false},
};

// True when text is the UCI form of a legal move. The generated list may hold illegal moves, so
// each one passes move_is_legal before it counts.
bool legal_move_named(const Position& pos, const std::string& text) {
    MoveEntry list[kMaxMoves];
    MoveEntry* end = gen_all_moves(pos, list);
    for (MoveEntry* e = list; e != end; e++)
        if (move_is_legal(pos, e->move) && text == move_to_uci(e->move, pos).text) return true;
    return false;
}

bool bare_material(const Position& pos) {
    const Bitboard minors = pos.knights | pos.bishops;
    // minors & (minors - 1) clears the lowest set bit, so it is zero for at most one knight or
    // bishop on the whole board: 0100 & 0011 = 0, but 0110 & 0101 = 0100. A lone minor piece
    // therefore ends the game, while bishop and knight play on.
    return !(pos.pawns | pos.rooks | pos.queens) && !(minors & (minors - 1));
}

// Plays one endgame; false, after printing why, when it goes wrong.
bool play(EngineProcess& engine, Board* board, const Endgame& g, int64_t time_ms, int64_t inc_ms) {
    send_text(engine, "ucinewgame\n");
    std::string moves;
    // Occurrences of each position key in this game; the starting position counts as the first.
    std::map<uint64_t, int> seen;
    for (int ply = 0;; ply++) {
        set_position(board, g.fen, moves.empty() ? nullptr : moves.c_str(), false);
        const Position& pos = *board->current_pos;
        std::string end;
        // The order decides ties: mate is tested before the fifty-move count, so a mate delivered
        // on the hundredth ply still counts as mate.
        if (!has_legal_move(pos)) end = in_check(pos) ? "checkmate" : "stalemate";
        else if (++seen[pos.key] >= 3) end = "repetition";
        else if (pos.rule50 >= fifty_move_plies) end = "fifty-move rule";
        else if (bare_material(pos)) end = "bare kings";
        else if (!g.won && ply >= drawn_game_plies) end = "held";
        else if (ply >= max_game_plies) end = "no end";
        if (!end.empty()) {
            // The side to move at ply 0 is to move again at every even ply, so a mate found there
            // has hit the intended winner. A mate by that side shows at an odd ply, such as 1
            // after its first move.
            const bool winner_mated = end == "checkmate" && ply % 2 == 0;
            // A won game passes only by mating the other side; stalemate, repetition or running
            // out of plies fail it. A drawn game passes with any end except checkmate, whichever
            // side is mated.
            const bool ok = g.won ? end == "checkmate" && !winner_mated : end != "checkmate";
            std::printf("%-10s %s: %s after %d plies%s\n", g.what, g.fen, end.c_str(), ply, ok ? "" : "  WRONG");
            if (!ok) std::printf("  moves %s\n", moves.c_str());
            return ok;
        }
        // The clocks are not run down: both sides get the full time_ms again at every move.
        const std::string clock = std::to_string(time_ms);
        send_text(engine, std::string("position fen ") + g.fen + (moves.empty() ? "" : " moves " + moves) +
                              "\ngo wtime " + clock + " btime " + clock + " winc " + std::to_string(inc_ms) +
                              " binc " + std::to_string(inc_ms) + "\n");
        std::string line, info, best;
        // Keeps the last "info multipv" line before bestmove, the one that describes the finished
        // search. If reading fails first, best stays empty and the test below ends the game as
        // wrong.
        while (read_line(engine, line, timeout_ms)) {
            if (line.rfind("info multipv", 0) == 0) info = line;
            if (line.rfind("bestmove ", 0) == 0) {
                best = word_after(line, "bestmove");
                break;
            }
        }
        if (best.empty() || !legal_move_named(pos, best)) {
            std::printf("%s: no legal bestmove at ply %d (moves %s)\n", g.what, ply, moves.c_str());
            return false;
        }
        if (ply == 0) {
            const bool tb_hit = std::atoll(word_after(info, "tbhits").c_str()) > 0;
            // A won position needs a positive mate distance, since a negative one would mean that
            // the side to move gets mated. A drawn one needs a centipawn score of exactly 0.
            const bool score_ok = g.won ? std::atoll(word_after(info, "mate").c_str()) > 0 : word_after(info, "cp") == "0";
            if (!tb_hit || !score_ok) {
                std::printf("%s: first search does not show the tablebase result: %s\n", g.what, info.c_str());
                return false;
            }
        }
        moves += (moves.empty() ? "" : " ") + best;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t time_ms = 1000, inc_ms = 20;
    // Options are read in pairs; an unknown name is skipped with its value, and a last argument
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--time")) time_ms = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--inc")) inc_ms = std::atoll(argv[i + 1]);
    }
    init_board_tables();
    // One board serves all the games, because play sets it up afresh at every ply.
    Board* board = new Board;
    EngineProcess engine;
    if (!start_engine(engine, {})) {
        std::printf("the engine does not start\n");
        return 1;
    }
    send_text(engine, "uci\nisready\n");
    std::string line;
    // Discards the answers to "uci" up to readyok, so that the first game does not read them as
    // its own.
    while (read_line(engine, line, timeout_ms) && line != "readyok") {
    }
    int failures = 0;
    // A game that goes wrong adds one and the rest are still played; each begins with ucinewgame.
    for (const Endgame& g : endgames) failures += !play(engine, board, g, time_ms, inc_ms);
    send_text(engine, "quit\n");
    wait_exit(engine, timeout_ms);
    std::printf("%d endgames, %d wrong\n", int(sizeof endgames / sizeof endgames[0]), failures);
    return failures ? 1 : 0;
}
