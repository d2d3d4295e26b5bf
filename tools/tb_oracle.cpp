// Compares the engine's WDL and DTZ probes with an independent prober (Debian's fathom, run as
// a program) on random legal positions of every compiled-in material, or of the five-man
// tables of a directory.
//   kastelo-tb-oracle compare COUNT SEED [DIR]   COUNT positions per material; exit 1 on a mismatch
//   kastelo-tb-oracle table COUNT SEED [DIR]     the same positions as C++ table rows with the
//                                                prober's answers (for the fixed test table)
// Without DIR the 35 compiled-in materials are used and the prober reads data/; with DIR the
// engine reads DIR through SyzygyPath and the materials are the five-man tables found there.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/set_position.h"
#include "board/tables.h"
#include "tablebase/probe.h"
#include "tablebase/root_probe.h"
#include "tests/support/tb_positions.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "compare") && std::strcmp(argv[1], "table"))) {
        std::fprintf(stderr, "usage: %s compare|table COUNT SEED [DIR]\n", argv[0]);
        return 2;
    }
    const bool table = !std::strcmp(argv[1], "table");
    const int count = std::atoi(argv[2]);
    uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    const char* dir = argc > 4 ? argv[4] : KASTELO_SOURCE_DIR "/data";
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
    for (const std::string& material : materials) {
        for (int i = 0; i < count; i++) {
            const std::string fen = tb_test::random_position(material.c_str(), &seed);
            if (set_position(td, fen.c_str(), nullptr) == kPositionRefused) continue;
            const Answer expected = ask_prober(dir, fen);
            if (!expected.ok) continue;
            int success = 1;
            const int wdl = tb_probe_wdl(td, &success);
            const bool wdl_ok = success != 0;
            int dtz_success = 1;
            const int dtz = tb_probe_dtz(td, &dtz_success);
            compared++;
            if (table) {
                std::printf("    {\"%s\", %d, %d},\n", fen.c_str(), expected.wdl, expected.dtz);
                continue;
            }
            const tb_test::Expected mine = tb_test::as_prober_answer(*td->current_pos, wdl, dtz);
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
