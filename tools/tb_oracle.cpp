// Compares the engine's WDL and DTZ probes and its root probe with an independent prober
// (Debian's fathom, run as a program) on random legal positions of every compiled-in material,
// or of the five-man tables of a directory.
//   kastelo-tb-oracle compare COUNT SEED [DIR]   COUNT positions per material; exit 1 on a mismatch
//   kastelo-tb-oracle losing COUNT SEED [DIR]    the same on COUNT positions per material whose
//                                                side to move loses and has a capture to try
//   kastelo-tb-oracle table COUNT SEED [DIR]     the same positions as C++ table rows with the
//                                                prober's answers (for the fixed test table)
//   kastelo-tb-oracle rare COUNT SEED [DIR]      table rows of rare cases only: COUNT each of
//                                                checkmates, stalemates, en passant, 50-move
//                                                results and losses with a capture to try
//   kastelo-tb-oracle scan COUNT SEED [DIR]      without the prober: the DTZ and root probes of
//                                                COUNT positions per material; exit 1 when a
//                                                stored DTZ value falls outside its value map
// Without DIR (or with "-") the 35 compiled-in materials are used and the prober reads data/;
// with DIR the engine reads DIR through SyzygyPath and the materials are the five-man tables
// found there. A comma-separated list of materials after DIR narrows them.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/do_move.h"
#include "board/legality.h"
#include "board/move_text.h"
#include "board/movegen.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "common/options.h"
#include "search/root_moves.h"
#include "tablebase/probe.h"
#include "tablebase/root_probe.h"
#include "tablebase/table.h"
#include "tools/support/tb_positions.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace {

const char* const fathom = "/usr/games/fathom";
// Random positions tried per position wanted in the losing mode: a few in a thousand of the
// five-man positions lose with a capture to try, none in most four-man materials.
constexpr int losing_scans_per_position = 400;

struct RankedMove {
    std::string name;  // as the prober writes it
    int rank;
};

// The prober's WDL and DTZ, and its root moves ranked by its DTZ probe (1000 a win in time,
// 0 a draw, -1000 a loss; between them the wins and losses the 50-move rule affects).
struct Answer {
    int wdl;
    int dtz;
    bool ok;
    std::vector<RankedMove> ranked;
};

// The prober's WDL (side to move's view) and DTZ for a FEN.
Answer ask_prober(const char* dir, const std::string& fen) {
    std::string command = std::string(fathom) + " --path=" + dir + " \"" + fen + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Answer a{0, 0, false, {}};
    if (!pipe) return a;
    char line[4096];
    bool have_wdl = false, have_dtz = false;
    int section = 0;  // 1 inside the list of the DTZ probe's moves
    while (std::fgets(line, sizeof line, pipe)) {
        char word[32];
        int value;
        if (std::strstr(line, "moves returned from")) {
            section = std::strstr(line, "DTZ probe") ? 1 : 2;
        } else if (section == 1 && std::sscanf(line, "%31s rank = %d", word, &value) == 2) {
            a.ranked.push_back({word, value});
        } else if (std::sscanf(line, "[WDL \"%31[A-Za-z]\"]", word) == 1) {
            have_wdl = true;
            a.wdl = !std::strcmp(word, "Win")           ? 2
                    : !std::strcmp(word, "CursedWin")   ? 1
                    : !std::strcmp(word, "Draw")        ? 0
                    : !std::strcmp(word, "BlessedLoss") ? -1
                                                        : -2;
        } else if (std::sscanf(line, "[DTZ \"%d\"]", &value) == 1) {
            have_dtz = true;
            a.dtz = value;
        }
    }
    pclose(pipe);
    a.ok = have_wdl && have_dtz;
    return a;
}

std::vector<std::string> five_man_materials(const char* dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir);
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 5 && name.substr(name.size() - 5) == ".rtbw" && name.size() - 5 > 5)
            names.push_back(name.substr(0, name.size() - 5));
    }
    closedir(d);
    return names;
}

// The thread's root list: every legal move of the current position.
void fill_root_moves(ThreadData* td) {
    MoveEntry list[kMaxMoves];
    td->root_moves_end = td->root_moves;
    for (MoveEntry* e = list, *end = gen_legal_moves(*td->board.current_pos, list); e != end; e++)
        *td->root_moves_end++ = RootMove{e->move, 0};
}

constexpr int failed_probe = 9;  // a root move's verdict when its WDL probe fails

// The root probe against the prober's ranks: every move wins, draws or loses alike, and the
// moves the engine keeps are the prober's best-ranked ones. The prober's move names are read
// against the legal moves, so moves are compared by their squares and promotion. Prints each
// difference.
bool root_moves_agree(ThreadData* td, const std::string& fen, const Answer& expected) {
    const Position& root = *td->board.current_pos;
    fill_root_moves(td);
    const int count = int(td->root_moves_end - td->root_moves);
    std::vector<Move> moves;
    std::vector<std::string> names;
    std::vector<int> verdicts;
    std::vector<std::string> theirs_uci;
    bool names_read = true;
    for (const RankedMove& r : expected.ranked) {
        theirs_uci.push_back(tb_test::prober_move_uci(root, r.name));
        if (!theirs_uci.back().empty()) continue;
        names_read = false;
        std::printf("ROOT %s: the prober's %s names no one legal move\n", fen.c_str(), r.name.c_str());
    }
    for (int i = 0; i < count; i++) {
        const Move move = td->root_moves[i].move;
        moves.push_back(move);
        names.push_back(move_to_uci(move, root).text);
        do_move(&td->board, move, nullptr);
        int success = 1;
        const int wdl = is_checkmate(*td->board.current_pos) ? -2 : tb_probe_wdl(&td->board, &success);
        td->board.current_pos--;
        verdicts.push_back(success ? -wdl : failed_probe);
    }
    if (filter_root_moves_by_tablebases(td) == tb_root_probe_failed) {
        std::printf("ROOT %s: the root probe failed\n", fen.c_str());
        return false;
    }
    int best = -100000;
    for (const RankedMove& r : expected.ranked) best = r.rank > best ? r.rank : best;
    bool agree = names_read && int(expected.ranked.size()) == count;
    for (int i = 0; i < count; i++) {
        const RankedMove* theirs = nullptr;
        for (size_t r = 0; r < expected.ranked.size(); r++)
            if (theirs_uci[r] == names[i]) theirs = &expected.ranked[r];
        bool kept = false;
        for (RootMove* m = td->root_moves; m < td->root_moves_end; m++) kept |= m->move == moves[i];
        const int sign = (verdicts[i] > 0) - (verdicts[i] < 0);
        if (!theirs || sign != (theirs->rank > 0) - (theirs->rank < 0) || verdicts[i] == failed_probe ||
            kept != (theirs->rank == best)) {
            agree = false;
            std::printf("ROOT %s: %s engine wdl %d kept %d, prober %s rank %d (best %d)\n", fen.c_str(),
                        names[i].c_str(), verdicts[i], kept, theirs ? theirs->name.c_str() : "-",
                        theirs ? theirs->rank : 0, best);
        }
    }
    return agree;
}

// True when the side to move loses and has a legal capture (one that may soften the loss).
bool loses_with_capture(ThreadData* td) {
    int success = 1;
    const int wdl = tb_probe_wdl(&td->board, &success);
    if (!success || wdl >= 0) return false;
    MoveEntry list[kMaxMoves];
    for (MoveEntry* e = list, *end = gen_legal_moves(*td->board.current_pos, list); e != end; e++)
        if (e->move & (kMoveCapture | kMoveEnPassant)) return true;
    return false;
}

// Which rare case a position is (checkmate 0, stalemate 1, en passant right 2, a win or loss
// that the 50-move rule spoils 3, a loss with a capture to try 4), or -1.
int rare_kind(ThreadData* td, const std::string& fen) {
    const Position& pos = *td->board.current_pos;
    if (is_checkmate(pos)) return 0;
    if (!has_legal_move(pos)) return 1;
    if (fen.find(" - - ") == std::string::npos) return 2;
    int success = 1;
    const int wdl = tb_probe_wdl(&td->board, &success);
    if (success && (wdl == 1 || wdl == -1)) return 3;
    return loses_with_capture(td) ? 4 : -1;
}

// The DTZ probe and the root probe of the current position, as the search's root would run
// them; true when a DTZ value fell outside its value map.
bool overflows_value_map(ThreadData* td) {
    const uint64_t before = tb_value_map_overflows.load(std::memory_order_relaxed);
    int success = 1;
    tb_probe_dtz(&td->board, &success);
    fill_root_moves(td);
    filter_root_moves_by_tablebases(td);
    return tb_value_map_overflows.load(std::memory_order_relaxed) != before;
}

struct ScanCounts {
    uint64_t positions, losing_with_capture, overflows;
};

// Engine-only scan: DTZ and root probes of random positions, counting the overflows of the
// DTZ value maps per material. Returns 1 when there is any.
int scan_value_maps(ThreadData* td, const std::vector<std::string>& materials, int count, uint64_t seed) {
    std::vector<ScanCounts> counts(materials.size());
    uint64_t overflows = 0;
    for (int i = 0; i < count; i++)
        for (size_t m = 0; m < materials.size(); m++) {
            const std::string fen = tb_test::random_position(materials[m].c_str(), &seed);
            if (set_position(&td->board, fen.c_str(), nullptr, false) == kPositionRefused) continue;
            counts[m].positions++;
            counts[m].losing_with_capture += loses_with_capture(td);
            if (!overflows_value_map(td)) continue;
            counts[m].overflows++;
            overflows++;
            std::printf("OVERFLOW %s\n", fen.c_str());
        }
    for (size_t m = 0; m < materials.size(); m++)
        std::printf("%s: %llu positions, %llu lost with a capture to try, %llu value-map overflows\n",
                    materials[m].c_str(), (unsigned long long)counts[m].positions,
                    (unsigned long long)counts[m].losing_with_capture, (unsigned long long)counts[m].overflows);
    std::printf("%llu value-map overflows\n", (unsigned long long)overflows);
    return overflows ? 1 : 0;
}

std::vector<std::string> split_list(const char* text) {
    std::vector<std::string> words;
    for (const char* p = text; *p;) {
        const char* comma = std::strchr(p, ',');
        words.push_back(comma ? std::string(p, comma) : std::string(p));
        p = comma ? comma + 1 : p + std::strlen(p);
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const modes[] = {"compare", "losing", "table", "rare", "scan"};
    if (argc < 4 || std::none_of(std::begin(modes), std::end(modes), [&](const char* m) { return !std::strcmp(argv[1], m); })) {
        std::fprintf(stderr, "usage: %s compare|losing|table|rare|scan COUNT SEED [DIR|- [MATERIALS]]\n", argv[0]);
        return 2;
    }
    const bool scan = !std::strcmp(argv[1], "scan");
    if (!scan && access(fathom, X_OK) != 0) {
        std::printf("SKIPPED: %s is not installed (apt-get install fathom)\n", fathom);
        return 77;
    }
    if (argc > 4 && !*argv[4]) {
        std::printf("SKIPPED: no directory of five-man tables\n");
        return 77;
    }
    const bool rare = !std::strcmp(argv[1], "rare");
    const bool losing = !std::strcmp(argv[1], "losing");
    const bool table = rare || !std::strcmp(argv[1], "table");
    const int count = std::atoi(argv[2]);
    uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    const bool five_man = argc > 4 && std::strcmp(argv[4], "-");
    const char* dir = five_man ? argv[4] : KASTELO_SOURCE_DIR "/data";
    // The prober needs the smaller tables too, for the positions after captures.
    const std::string prober_path = five_man ? std::string(dir) + ":" KASTELO_SOURCE_DIR "/data" : dir;
    set_option_defaults();
    init_board_tables();
    tb_fill_index_tables();
    std::vector<std::string> materials;
    if (five_man) {
        tb_largest = tb_init(dir);
        materials = five_man_materials(dir);
    } else {
        tb_largest = tb_init("<empty>");
        for (const char* m : tb_test::compiled_in_materials) materials.push_back(m);
    }
    if (argc > 5) materials = split_list(argv[5]);
    ThreadData* td = tb_test::new_thread_data();
    if (scan) return scan_value_maps(td, materials, count, seed);
    int mismatches = 0, compared = 0, roots = 0;
    int found[5] = {};  // rare cases, by kind
    std::vector<int> lost(materials.size());  // losing: positions taken per material
    const int scans = rare ? 200000 : losing ? losing_scans_per_position * count : count;
    for (int i = 0; i < scans; i++) {
        for (size_t m = 0; m < materials.size(); m++) {
            const std::string fen = tb_test::random_position(materials[m].c_str(), &seed);
            if (set_position(&td->board, fen.c_str(), nullptr, false) == kPositionRefused) continue;
            if (rare) {
                const int kind = rare_kind(td, fen);
                if (kind < 0 || found[kind] >= count) continue;
                found[kind]++;
            }
            if (losing) {
                if (lost[m] >= count || !loses_with_capture(td)) continue;
                lost[m]++;
            }
            const Answer expected = ask_prober(prober_path.c_str(), fen);
            if (!expected.ok) continue;
            int success = 1;
            const int wdl = tb_probe_wdl(&td->board, &success);
            const bool wdl_ok = success != 0;
            int dtz_success = 1;
            const int dtz = tb_probe_dtz(&td->board, &dtz_success);
            compared++;
            if (table) {
                std::printf("    {\"%s\", %d, %d},\n", fen.c_str(), expected.wdl, expected.dtz);
                continue;
            }
            const tb_test::Expected mine = tb_test::as_prober_answer(*td->board.current_pos, wdl, dtz);
            if (!wdl_ok || !dtz_success || mine.wdl != expected.wdl || mine.dtz != expected.dtz) {
                mismatches++;
                std::printf("MISMATCH %s: engine wdl %d dtz %d (success %d %d), prober wdl %d dtz %d\n", fen.c_str(),
                            mine.wdl, mine.dtz, success, dtz_success, expected.wdl, expected.dtz);
            } else if (!expected.ranked.empty()) {
                roots++;
                if (!root_moves_agree(td, fen, expected)) mismatches++;
            }
        }
    }
    if (!table) std::printf("%d positions compared (%d with their root moves), %d mismatches\n", compared, roots, mismatches);
    return mismatches ? 1 : 0;
}
