// Compares the engine's WDL and DTZ probes with an independent prober (Debian's fathom, run as
// a program) on random legal positions of every compiled-in material, or of the five-man
// tables of a directory.
//   kastelo-tb-oracle compare COUNT SEED [DIR]   COUNT positions per material; exit 1 on a mismatch
//   kastelo-tb-oracle table COUNT SEED [DIR]     the same positions as C++ table rows with the
//                                                prober's answers (for the fixed test table)
//   kastelo-tb-oracle rare COUNT SEED [DIR]      table rows of rare cases only: COUNT each of
//                                                checkmates, stalemates, en passant and 50-move results
// Without DIR the 35 compiled-in materials are used and the prober reads data/; with DIR the
// engine reads DIR through SyzygyPath and the materials are the five-man tables found there.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/set_position.h"
#include "board/tables.h"
#include "tablebase/probe.h"
#include "tablebase/root_probe.h"
#include "tools/support/tb_positions.h"
#include "uci/engine_hooks.h"
#include "uci/options.h"

namespace {

const char* const fathom = "/usr/games/fathom";


struct Answer {
    int wdl;
    int dtz;
    bool ok;
};

// The prober's WDL (side to move's view) and DTZ for a FEN.
Answer ask_prober(const char* dir, const std::string& fen) {
    std::string command = std::string(fathom) + " --path=" + dir + " \"" + fen + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Answer a{0, 0, false};
    if (!pipe) return a;
    char line[4096];
    bool have_wdl = false, have_dtz = false;
    while (std::fgets(line, sizeof line, pipe)) {
        char word[32];
        int value;
        if (std::sscanf(line, "[WDL \"%31[A-Za-z]\"]", word) == 1) {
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

// Which rare case a position is (checkmate 0, stalemate 1, en passant right 2, a win or loss
// that the 50-move rule spoils 3), or -1.
int rare_kind(ThreadData* td, const std::string& fen) {
    const Position& pos = *td->board.current_pos;
    if (is_checkmate(pos)) return 0;
    if (!has_legal_move(pos)) return 1;
    if (fen.find(" - - ") == std::string::npos) return 2;
    int success = 1;
    const int wdl = tb_probe_wdl(&td->board, &success);
    return success && (wdl == 1 || wdl == -1) ? 3 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "compare") && std::strcmp(argv[1], "table") && std::strcmp(argv[1], "rare"))) {
        std::fprintf(stderr, "usage: %s compare|table|rare COUNT SEED [DIR]\n", argv[0]);
        return 2;
    }
    if (access(fathom, X_OK) != 0) {
        std::printf("SKIPPED: %s is not installed (apt-get install fathom)\n", fathom);
        return 77;
    }
    if (argc > 4 && !*argv[4]) {
        std::printf("SKIPPED: no directory of five-man tables\n");
        return 77;
    }
    const bool rare = !std::strcmp(argv[1], "rare");
    const bool table = rare || !std::strcmp(argv[1], "table");
    const int count = std::atoi(argv[2]);
    uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    const char* dir = argc > 4 ? argv[4] : KASTELO_SOURCE_DIR "/data";
    // The prober needs the smaller tables too, for the positions after captures.
    const std::string prober_path = argc > 4 ? std::string(dir) + ":" KASTELO_SOURCE_DIR "/data" : dir;
    set_option_defaults();
    init_board_tables();
    tb_fill_index_tables();
    std::vector<std::string> materials;
    if (argc > 4) {
        tb_largest = tb_init(dir);
        materials = five_man_materials(dir);
    } else {
        tb_largest = tb_init("<empty>");
        for (const char* m : tb_test::compiled_in_materials) materials.push_back(m);
    }
    ThreadData* td = tb_test::new_thread_data();
    int mismatches = 0, compared = 0;
    int found[4] = {};  // rare cases: checkmate, stalemate, en passant, 50-move result
    const int scans = rare ? 200000 : count;
    for (int i = 0; i < scans; i++) {
        for (const std::string& material : materials) {
            const std::string fen = tb_test::random_position(material.c_str(), &seed);
            if (set_position(&td->board, fen.c_str(), nullptr, false) == kPositionRefused) continue;
            if (rare) {
                const int kind = rare_kind(td, fen);
                if (kind < 0 || found[kind] >= count) continue;
                found[kind]++;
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
            }
        }
    }
    if (!table) std::printf("%d positions compared, %d mismatches\n", compared, mismatches);
    return mismatches ? 1 : 0;
}
