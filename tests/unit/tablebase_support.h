// Tablebase test helpers: start-up tables, one thread record, the five-man directory and
// temporary directories of table files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "board/set_position.h"
#include "board/tables.h"
#include "tablebase/index.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tablebase/root_probe.h"
#include "tests/support/tb_positions.h"
#include "uci/options.h"

namespace tb_test {

struct ProberRow {
    const char* fen;
    int wdl;
    int dtz;
};

// Board tables, index tables and the compiled-in registry; a thread record of its own.
inline ThreadData* tablebase_thread() {
    static ThreadData* td = nullptr;
    if (!td) {
        set_option_defaults();
        init_board_tables();
        tb_fill_index_tables();
        td = new_thread_data();
    }
    return td;
}

inline void set_fen(ThreadData* td, const char* fen) {
    ASSERT_NE(set_position(&td->board, fen, nullptr, false), kPositionRefused) << fen;
}

// The directory of the five-man test tables, or empty when this build cannot read it.
inline std::string five_man_dir() {
#if defined(_WIN32) || !defined(KASTELO_SYZYGY5_DIR)
    return "";
#else
    struct stat info;
    return stat(KASTELO_SYZYGY5_DIR "/KRPvKR.rtbw", &info) == 0 ? KASTELO_SYZYGY5_DIR : "";
#endif
}

#define SKIP_WITHOUT_FIVE_MAN_TABLES()                                                                   \
    if (tb_test::five_man_dir().empty())                                                                 \
    GTEST_SKIP() << "the five-man test tables are not readable by this build (directory tables are "     \
                    "absent on Windows; elsewhere the shared data directory is missing)"

#ifndef _WIN32
// A fresh temporary directory, removed with its files when the record goes.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/kastelo-tb-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void link(const std::string& name, const std::string& target) const {
        ASSERT_EQ(symlink(target.c_str(), file(name).c_str()), 0);
    }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}
#endif

// Registers a path list without letting its found line into the test output.
inline int quiet_tb_init(const std::string& paths) {
    testing::internal::CaptureStdout();
    const int largest = tb_init(paths.c_str());
    testing::internal::GetCapturedStdout();
    return largest;
}

// WDL and DTZ of the thread's position, with their success codes.
struct Probe {
    int wdl, wdl_success, dtz, dtz_success;
};

inline Probe probe_both(ThreadData* td) {
    Probe p{};
    p.wdl = tb_probe_wdl(td, &p.wdl_success);
    p.dtz_success = 1;
    p.dtz = tb_probe_dtz(td, &p.dtz_success);
    return p;
}

}  // namespace tb_test
