// Tablebase test helpers: start-up tables, one thread record, the five-man directory and
// temporary directories of table files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "board/set_position.h"
#include "board/tables.h"
#include "common/options.h"
#include "tablebase/index.h"
#include "tablebase/probe.h"
#include "tablebase/registry.h"
#include "tablebase/root_probe.h"
#include "tools/support/tb_positions.h"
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

// The directory of the five-man test tables, or empty when this build cannot read it. The
// Windows build runs under wine, which shows the host's root as drive Z:.
inline std::string five_man_dir() {
#ifndef KASTELO_SYZYGY5_DIR
    return "";
#else
#ifdef _WIN32
    const std::string dir = std::string("Z:") + KASTELO_SYZYGY5_DIR;
#else
    const std::string dir = KASTELO_SYZYGY5_DIR;
#endif
    FILE* probe = std::fopen((dir + "/KRPvKR.rtbw").c_str(), "rb");
    if (!probe) return "";
    std::fclose(probe);
    return dir;
#endif
}

#define SKIP_WITHOUT_FIVE_MAN_TABLES()                                                                   \
    if (tb_test::five_man_dir().empty())                                                                 \
    GTEST_SKIP() << "the five-man test tables are not readable by this build (the shared data "          \
                    "directory is missing)"

// A fresh temporary directory, removed with its files when the record goes.
struct TempDir {
    std::string path;
    std::vector<std::string> names;
#ifdef _WIN32
    // Under the system's temporary directory, written with backslashes as Windows gives it. A
    // file that is still mapped cannot be deleted: release the tables before the directory goes.
    TempDir() {
        static int made = 0;
        char base[MAX_PATH];
        const DWORD length = GetTempPathA(MAX_PATH, base);
        if (length == 0 || length >= MAX_PATH) return;
        // Process numbers repeat under wine: take the first name that is free.
        for (int tries = 0; tries < 1000; tries++) {
            path = std::string(base) + "kastelo-tb-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
            if (CreateDirectoryA(path.c_str(), nullptr)) return;
        }
        path.clear();
    }
    ~TempDir() {
        for (const std::string& name : names) DeleteFileA(file(name).c_str());
        if (!path.empty()) RemoveDirectoryA(path.c_str());
    }
    std::string file(const std::string& name) const { return path + "\\" + name; }
    // Windows build: a copy in place of the link.
    void link(const std::string& name, const std::string& target) {
        ASSERT_TRUE(CopyFileA(target.c_str(), file(name).c_str(), FALSE)) << target;
        names.push_back(name);
    }
#else
    TempDir() {
        char name[] = "/tmp/kastelo-tb-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    void link(const std::string& name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), file(name).c_str()), 0);
    }
#endif
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        names.push_back(name);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Writes bytes over a file's own from offset on.
inline void patch_file(const std::string& path, size_t offset, const uint8_t* bytes, size_t length) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    std::fseek(f, long(offset), SEEK_SET);
    EXPECT_EQ(std::fwrite(bytes, 1, length, f), length) << path;
    std::fclose(f);
}

// Registers a path list without letting its found line into the test output.
inline int quiet_tb_init(const std::string& paths) {
    testing::internal::CaptureStdout();
    const int largest = tb_init(paths.c_str());
    testing::internal::GetCapturedStdout();
    return largest;
}

// Every entry of the registry, the pawnless ones first.
inline std::vector<TbEntry*> registered_entries() {
    std::vector<TbEntry*> entries;
    for (int i = 0; i < tb_piece_count; i++) entries.push_back(&tb_piece_entries[i]);
    for (int i = 0; i < tb_pawn_count; i++) entries.push_back(&tb_pawn_entries[i]);
    return entries;
}

// WDL and DTZ of the thread's position, with their success codes.
struct Probe {
    int wdl, wdl_success, dtz, dtz_success;
};

inline Probe probe_both(ThreadData* td) {
    Probe p{};
    p.wdl = tb_probe_wdl(&td->board, &p.wdl_success);
    p.dtz_success = 1;
    p.dtz = tb_probe_dtz(&td->board, &p.dtz_success);
    return p;
}

}  // namespace tb_test
