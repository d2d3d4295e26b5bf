// Tablebases through the pipe: the root score and "tbhits" in the info lines, damaged table
// files that must not stop the engine (a campaign over every set-up byte of the five-man
// tables), and eight threads loading five-man tables together.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/support/engine_process.h"
#include "tools/support/tb_damage.h"
#include "tools/support/tb_positions.h"

namespace {

constexpr int timeout_ms = 120000;  // qemu, wine and the sanitizer builds are slow

struct Answer {
    std::vector<std::string> lines;
    std::string bestmove;
};

// Sends the commands, then reads until "bestmove" (or, with no "go", until "readyok").
Answer talk(EngineProcess& engine, const std::string& commands) {
    const bool searching = commands.find("go ") != std::string::npos;
    send_text(engine, commands + (searching ? "" : "isready\n"));
    Answer a;
    std::string line;
    while (read_line(engine, line, timeout_ms)) {
        a.lines.push_back(line);
        if (searching && line.rfind("bestmove", 0) == 0) {
            a.bestmove = line;
            break;
        }
        if (!searching && line == "readyok") break;
    }
    return a;
}

const std::string& last_info(const Answer& a) {
    static const std::string none;
    for (auto it = a.lines.rbegin(); it != a.lines.rend(); ++it)
        if (it->rfind("info multipv", 0) == 0) return *it;
    return none;
}

int quit(EngineProcess& engine) {
    send_text(engine, "quit\n");
    std::string rest;
    read_all(engine, rest, timeout_ms);
    return wait_exit(engine, timeout_ms);
}

// A host directory as the engine names it: the Windows build runs under wine, which shows
// the host's root as drive Z:.
std::string engine_path(const std::string& dir) { return engine_is_windows_build() ? "Z:" + dir : dir; }

// The five-man tables as this process reads them, and as the engine is told them.
std::string five_man_files() {
    const char* dir = std::getenv("KASTELO_SYZYGY5_DIR");
    return dir && *dir ? dir : "";
}
std::string five_man_dir() { return five_man_files().empty() ? "" : engine_path(five_man_files()); }

TEST(TablebaseSession, RootScoreAndTbhitsFromTheCompiledInTables) {
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    struct Case {
        const char* fen;
        const char* score_kind;
        int sign;
    } cases[] = {
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "mate", 1},     // KQvK: won
        {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", "mate", -1},    // lost
        {"8/8/3k4/8/8/3K4/7R/r7 w - - 0 1", "cp", 0},     // KRvKR: drawn
    };
    for (const Case& c : cases) {
        const Answer a = talk(engine, std::string("position fen ") + c.fen + "\ngo depth 6\n");
        ASSERT_FALSE(a.bestmove.empty()) << c.fen;
        const std::string& info = last_info(a);
        EXPECT_GT(std::atoll(word_after(info, "tbhits").c_str()), 0) << info;
        EXPECT_NE(info.find(std::string("score ") + c.score_kind), std::string::npos) << info;
        const long long value = std::atoll(word_after(info, c.score_kind).c_str());
        EXPECT_EQ((value > 0) - (value < 0), c.sign) << info;
    }
    EXPECT_EQ(quit(engine), 0);
}

// The result of a tablebase position as the root's printed score shows it: +1 won, -1 lost,
// 0 drawn (a "score cp" line).
int root_result(EngineProcess& engine, const std::string& position) {
    const std::string& info = last_info(talk(engine, position + "\ngo depth 1\n"));
    if (info.find("score mate ") == std::string::npos) return 0;
    return std::atoi(word_after(info, "mate").c_str()) > 0 ? 1 : -1;
}

std::string with_clock(const std::string& fen, int clock) {
    const size_t counters = fen.rfind(' ', fen.rfind(' ') - 1);
    return fen.substr(0, counters) + " " + std::to_string(clock) + " 1";
}

// Won and lost positions whose result the fifty-move rule spoils: the four that once showed a
// mate, and random ones of the compiled-in tables with the clock one past the last that keeps
// the result. No depth of a deep or a timed search may show a mate, the move played keeps the
// result (the win, a draw for the losing side), and with the clock at 0 the mate is shown.
TEST(TablebaseSession, NoMateThatTheFiftyMoveRuleSpoils) {
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    talk(engine, "setoption name Hash value 16\n");
    std::vector<std::string> fens = {"8/5k2/8/7r/8/8/8/4K3 b - - 81 1", "8/6Q1/8/6K1/2k5/8/8/8 b - - 85 1",
                                     "8/8/4K3/1R6/8/8/8/5k2 b - - 82 1", "8/8/5R2/8/8/3k4/7K/8 w - - 76 1"};
    uint64_t state = 0x5EED44;
    for (const char* material : {"KRvK", "KQvK", "KBNvK"}) {
        for (int drawn = 0; drawn < 1;) {
            const std::string fen = tb_test::random_position(material, &state);
            const Answer set = talk(engine, "position fen " + fen + "\n");
            if (set.lines.front().rfind("info string Refused", 0) == 0) continue;
            if (root_result(engine, "position fen " + fen) == 0) continue;
            // The clock at which the result is first spoilt: the result holds below it.
            int kept = 0, spoilt = 101;
            while (spoilt - kept > 1) {
                const int mid = (kept + spoilt) / 2;
                (root_result(engine, "position fen " + with_clock(fen, mid)) != 0 ? kept : spoilt) = mid;
            }
            if (spoilt > 100) continue;
            fens.push_back(with_clock(fen, spoilt));
            drawn++;
        }
    }
    for (const std::string& fen : fens) {
        const std::string fen0 = with_clock(fen, 0);
        const int result = root_result(engine, "position fen " + fen0);
        ASSERT_NE(result, 0) << fen0;
        for (const char* go : {"go depth 18", "go movetime 200"}) {
            const Answer a = talk(engine, "ucinewgame\nposition fen " + fen + "\n" + go + "\n");
            ASSERT_FALSE(a.bestmove.empty()) << fen << " " << go;
            for (const std::string& line : a.lines)
                EXPECT_EQ(line.find("score mate"), std::string::npos) << fen << " " << go << ": " << line;
            const std::string after = "position fen " + fen + " moves " + word_after(a.bestmove, "bestmove");
            EXPECT_EQ(root_result(engine, after), 0) << fen << " " << a.bestmove;
            if (result > 0) {
                talk(engine, "setoption name Syzygy50MoveRule value false\n");
                EXPECT_EQ(root_result(engine, after), -1) << fen << " " << a.bestmove << " gives the win away";
                talk(engine, "setoption name Syzygy50MoveRule value true\n");
            }
        }
        const Answer a = talk(engine, "ucinewgame\nposition fen " + fen0 + "\ngo depth 18\n");
        const std::string& info = last_info(a);
        ASSERT_NE(info.find("score mate "), std::string::npos) << fen0 << ": " << info;
        EXPECT_EQ(std::atoi(word_after(info, "mate").c_str()) > 0 ? 1 : -1, result) << fen0 << ": " << info;
    }
    EXPECT_EQ(quit(engine), 0);
}

TEST(TablebaseSession, DamagedTableFilesDoNotStopTheEngine) {
    char name[] = "/tmp/kastelo-tb-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    // KRPvKR: empty; KRBvKR: the right magic number followed by noise.
    std::fclose(std::fopen((dir + "/KRPvKR.rtbw").c_str(), "wb"));
    FILE* f = std::fopen((dir + "/KRBvKR.rtbw").c_str(), "wb");
    const unsigned char magic[4] = {0x71, 0xE8, 0x23, 0x5D};
    std::fwrite(magic, 1, 4, f);
    for (int i = 0; i < 5000; i++) std::fputc((i * 7919 + 13) & 255, f);
    std::fclose(f);

    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    const Answer set = talk(engine, "setoption name SyzygyPath value " + engine_path(dir) + "\n");
    EXPECT_EQ(set.lines.front(), "info string Found 37 WDL and 35 DTZ tablebase files. Largest 5-men.");
    for (const char* fen : {"8/8/4k3/8/2P5/2K5/1R6/5r2 w - - 0 1", "8/8/4k3/8/8/2K5/1R6/2B2r2 b - - 0 1"}) {
        for (int round = 0; round < 2; round++) {
            const Answer a = talk(engine, std::string("position fen ") + fen + "\ngo depth 8\n");
            EXPECT_FALSE(a.bestmove.empty()) << fen;
        }
    }
    EXPECT_EQ(quit(engine), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A FIFO blocks a plain open until some writer comes. FIFOs and a directory named like tables
// count as files that cannot be mapped, from the set-up on and when the folder is switched to
// between games; the same names as real files in a later directory still serve.
TEST(TablebaseSession, NamesThatAreNotFilesNeverBlock) {
    char name[] = "/tmp/kastelo-tb-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    ASSERT_EQ(mkfifo((dir + "/KRPvKR.rtbw").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/KRPvKR.rtbz").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/KRBvKR.rtbw").c_str(), 0700), 0);
    const char* krp = "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1";  // won; the root reads both files
    const char* krb = "7k/8/8/4K3/1R6/8/1B2r3/8 w - - 0 1";

    EngineProcess engine;
    ASSERT_TRUE(start_command(engine, engine_command({}), true));
    talk(engine, "position fen " + std::string(krp) + "\ngo depth 2\n");  // a game before the switch
    const Answer set = talk(engine, "setoption name SyzygyPath value " + engine_path(dir) + "\n");
    ASSERT_FALSE(set.lines.empty());
    EXPECT_EQ(set.lines.front(), "info string Found 37 WDL and 36 DTZ tablebase files. Largest 5-men.");
    for (const char* fen : {krp, krb}) {
        const Answer a = talk(engine, std::string("ucinewgame\nposition fen ") + fen + "\ngo depth 6\n");
        EXPECT_FALSE(a.bestmove.empty()) << fen;
    }
    const std::string errors = read_errors(engine);
    EXPECT_NE(errors.find("Could not map KRPvKR.rtbw into memory."), std::string::npos) << errors;
    EXPECT_NE(errors.find("Could not map KRBvKR.rtbw into memory."), std::string::npos) << errors;

    if (!five_man_dir().empty()) {
        const char separator = engine_is_windows_build() ? ';' : ':';
        talk(engine, "setoption name SyzygyPath value " + engine_path(dir) + separator + five_man_dir() + "\n");
        const Answer a = talk(engine, std::string("ucinewgame\nposition fen ") + krp + "\ngo depth 6\n");
        EXPECT_EQ(word_after(last_info(a), "score"), "mate") << "the real file in the later directory serves";
        EXPECT_EQ(read_errors(engine), "");
    }
    EXPECT_EQ(quit(engine), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A six-man position whose captures lead into five-man tables that no thread has loaded yet.
TEST(TablebaseThreads, EightThreadsLoadFiveManTablesTogether) {
    const std::string dir = five_man_dir();
    if (dir.empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    talk(engine, "setoption name Threads value 8\nsetoption name SyzygyPath value " + dir + "\n");
    for (const char* fen : {"8/6k1/8/3n4/1r2P3/2K5/8/R7 w - - 0 1", "1r6/6k1/8/8/3n4/2K1BR2/8/8 w - - 0 1"}) {
        const Answer a = talk(engine, std::string("position fen ") + fen + "\ngo depth 14\n");
        ASSERT_FALSE(a.bestmove.empty()) << fen;
        EXPECT_GT(std::atoll(word_after(last_info(a), "tbhits").c_str()), 0) << last_info(a);
        talk(engine, "ucinewgame\n");
    }
    EXPECT_EQ(quit(engine), 0);
}


// Registers a directory list that holds a missing directory and the five-man tables, joined
// by this build's separator, and searches positions that need them; returns the found line,
// the search lines without timing and the found line of the same list joined by the other
// separator.
std::vector<std::string> five_man_searches() {
    const char separator = engine_is_windows_build() ? ';' : ':';
    const char other = engine_is_windows_build() ? ':' : ';';
    const std::string missing = engine_path("/kastelo-no-such-dir");
    EngineProcess engine;
    EXPECT_TRUE(start_engine(engine, {}));
    std::vector<std::string> out;
    out.push_back(talk(engine, "setoption name SyzygyPath value " + missing + separator + five_man_dir() + "\n").lines.front());
    const char* const fens[] = {
        "8/8/4k3/8/2P5/2K5/1R6/5r2 w - - 0 1",     // KRPvKR at the root
        "8/8/4k3/8/8/2K5/1R6/2B2r2 b - - 0 1",     // KRBvKR, the losing side to move
        "8/6k1/8/3n4/1r2P3/2K5/8/R7 w - - 0 1",    // six men: captures lead into five-man tables
    };
    for (const char* fen : fens) {
        const Answer a = talk(engine, std::string("ucinewgame\nposition fen ") + fen + "\ngo depth 9\n");
        for (const std::string& line : a.lines)
            if (line.rfind("info multipv", 0) == 0 || line.rfind("bestmove", 0) == 0) out.push_back(without_timing(line));
    }
    out.push_back(talk(engine, "setoption name SyzygyPath value " + missing + other + five_man_dir() + "\n").lines.front());
    EXPECT_EQ(quit(engine), 0);
    return out;
}

// The host's own build, with no runner, as the reference every deliverable must match.
std::vector<std::string> five_man_searches_on_reference() {
    const char* reference = std::getenv("KASTELO_REFERENCE_ENGINE");
    const std::string saved[3] = {std::getenv("KASTELO_ENGINE") ? std::getenv("KASTELO_ENGINE") : "",
                                  std::getenv("KASTELO_RUNNER") ? std::getenv("KASTELO_RUNNER") : "",
                                  std::getenv("KASTELO_TAG_VARIANT") ? std::getenv("KASTELO_TAG_VARIANT") : ""};
    setenv("KASTELO_ENGINE", reference, 1);
    setenv("KASTELO_RUNNER", "", 1);
    setenv("KASTELO_TAG_VARIANT", "reference", 1);
    std::vector<std::string> out = five_man_searches();
    setenv("KASTELO_ENGINE", saved[0].c_str(), 1);
    setenv("KASTELO_RUNNER", saved[1].c_str(), 1);
    setenv("KASTELO_TAG_VARIANT", saved[2].c_str(), 1);
    return out;
}

TEST(TablebaseSession, DirectoryListAndFiveManProbesMatchTheReference) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    const std::vector<std::string> mine = five_man_searches();
    ASSERT_GE(mine.size(), 5u);
    EXPECT_EQ(mine.front(), "info string Found 39 WDL and 39 DTZ tablebase files. Largest 5-men.");
    EXPECT_EQ(mine.back(), "info string Found 35 WDL and 35 DTZ tablebase files. Largest 4-men.")
        << "the other separator is part of one directory name";
    const char* reference = std::getenv("KASTELO_REFERENCE_ENGINE");
    if (reference && *reference) {
        EXPECT_EQ(mine, five_man_searches_on_reference());
    }
}

// --- Damaged five-man tables ---------------------------------------------------------------

// Two positions of each table's material, probed at the root (different sides to move and
// leading pawn files; the first is won or lost, so that the DTZ table is read too), and one
// with a capture into it, probed in the search.
struct DamagedTable {
    const char* name;
    const char* fens[3];
};
const DamagedTable damaged_tables[] = {
    {"KBNvKP", {"4k3/8/8/2n5/1b6/8/1PK5/8 w - - 0 1", "8/5k2/8/3b4/8/2n5/6P1/6K1 b - - 0 1",
                "4k3/8/8/2n5/1b6/2r5/1PK5/8 w - - 0 1"}},
    {"KRBvKR", {"7k/8/8/4K3/1R6/8/1B2r3/8 w - - 0 1", "7r/8/4k3/8/8/2K5/1R6/2B5 b - - 0 1",
                "6k1/4K3/5n2/8/5R2/4B3/1r6/8 w - - 0 1"}},
    {"KRPvKR", {"1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1", "8/8/4k3/8/6P1/2K5/1R6/5r2 b - - 0 1",
                "1K1k4/1P6/8/8/2b5/8/r7/2R5 w - - 0 1"}},
    {"KRPvKQ", {"8/8/4k3/8/2P5/2K5/1R6/5q2 w - - 0 1", "8/8/4k3/8/6P1/2K5/1R6/5q2 b - - 0 1",
                "8/8/4k3/1b6/2P5/2K5/1R6/5q2 w - - 0 1"}},
};
constexpr int damaged_go_timeout_ms = 60000;  // a sound search here takes milliseconds
constexpr const char* damaged_go = "\ngo nodes 400\n";
constexpr int sample_sessions = 240;  // the part of the campaign in the default run
constexpr size_t whole_table_sample_stride = 7;  // whole-table changes: five kinds, so each comes up
constexpr unsigned most_workers = 4;

struct DamageJob {
    const DamagedTable* table;
    std::string file;  // "KBNvKP.rtbw"
    tb_damage::Damage damage;
};

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

bool write_bytes(const std::string& path, const uint8_t* bytes, size_t length) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes, 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

std::string other_file(const std::string& file) {
    return file.substr(0, file.size() - 1) + (file.back() == 'w' ? "z" : "w");
}

// Every damage of every file of the four tables, in file order: the set-up bytes and cuts
// (whole_tables false), or the whole block length and block index tables of each part.
std::vector<DamageJob> damage_jobs(const std::string& five, bool whole_tables) {
    std::vector<DamageJob> jobs;
    for (const DamagedTable& table : damaged_tables)
        for (const char* suffix : {".rtbw", ".rtbz"}) {
            const std::string file = std::string(table.name) + suffix;
            const std::vector<uint8_t> bytes = read_bytes(five + "/" + file);
            if (bytes.size() < 64) continue;
            const std::vector<tb_damage::Damage> damages =
                whole_tables ? tb_damage::table_damages_of(bytes, file) : tb_damage::damages_of(bytes, file);
            for (const tb_damage::Damage& d : damages) jobs.push_back({&table, file, d});
        }
    return jobs;
}

// One worker's directory: the file under damage, written in full once and changed in place for
// each change (cut files replace it and are written anew), beside a link to its intact partner.
struct DamageDir {
    std::string path;
    std::string file;  // the file now in place, "" for none
    std::vector<uint8_t> intact;
    bool cut = false;  // the file in place is cut short, or not written yet
};

// Makes `file` the one in place, beside a link to its partner; dir.cut until it is written.
bool switch_file(DamageDir& dir, const std::string& five, const std::string& file) {
    if (dir.file == file) return true;
    std::system(("rm -f '" + dir.path + "'/*").c_str());
    dir.intact = read_bytes(five + "/" + file);
    if (symlink((five + "/" + other_file(file)).c_str(), (dir.path + "/" + other_file(file)).c_str()) != 0) return false;
    dir.file = file;
    dir.cut = true;
    return true;
}

bool place_intact(DamageDir& dir, const std::string& five, const std::string& file) {
    if (!switch_file(dir, five, file)) return false;
    if (dir.cut && !write_bytes(dir.path + "/" + file, dir.intact.data(), dir.intact.size())) return false;
    dir.cut = false;
    return true;
}

bool place_file(DamageDir& dir, const std::string& five, const DamageJob& job) {
    const std::string target = dir.path + "/" + job.file;
    const tb_damage::Damage& d = job.damage;
    if (d.run.empty() && d.value < 0) {
        if (!switch_file(dir, five, job.file) || !write_bytes(target, dir.intact.data(), d.offset)) return false;
        dir.cut = true;
        return true;
    }
    if (!place_intact(dir, five, job.file)) return false;
    const std::vector<uint8_t> bytes = d.run.empty() ? std::vector<uint8_t>{uint8_t(d.value)} : d.run;
    FILE* f = std::fopen(target.c_str(), "r+b");
    if (!f) return false;
    std::fseek(f, long(d.offset), SEEK_SET);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Puts back the bytes that place_file changed.
void restore_bytes(DamageDir& dir, const DamageJob& job) {
    if (dir.cut) return;
    FILE* f = std::fopen((dir.path + "/" + job.file).c_str(), "r+b");
    if (!f) return;
    std::fseek(f, long(job.damage.offset), SEEK_SET);
    std::fwrite(&dir.intact[job.damage.offset], 1, std::max<size_t>(1, job.damage.run.size()), f);
    std::fclose(f);
}

// The session of one damage: the directory set, the table probed at the root and in the search.
// Returns what went wrong ("" for nothing); *restart when the engine must be started again.
std::string damaged_session(EngineProcess& engine, const std::string& dir, const DamageJob& job, bool* restart) {
    send_text(engine, "setoption name SyzygyPath value " + engine_path(dir) + "\nucinewgame\n");
    for (const char* fen : job.table->fens) {
        send_text(engine, std::string("position fen ") + fen + damaged_go);
        std::string line;
        bool answered = false;
        while (!answered && read_line(engine, line, damaged_go_timeout_ms)) answered = line.rfind("bestmove", 0) == 0;
        if (!answered) {
            *restart = true;
            return std::string("no bestmove for ") + fen;
        }
    }
    const std::string errors = read_errors(engine);
    if (!tb_damage::only_corruption_reports(errors)) return "standard error: " + errors;
    if (job.damage.must_report && errors.empty()) return "no \"Corrupted table.\"";
    return "";
}

// Runs the jobs on a few engines side by side; returns the failures, one line each.
std::vector<std::string> run_damage_jobs(const std::vector<DamageJob>& jobs) {
    const std::string five = five_man_files();
    const unsigned workers = std::max(1u, std::min(most_workers, std::thread::hardware_concurrency()));
    std::vector<std::vector<std::string>> failures(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; w++)
        threads.emplace_back([&, w] {
            char name[] = "/tmp/kastelo-tb-damage-XXXXXX";
            DamageDir dir;
            dir.path = mkdtemp(name) ? name : "";
            EngineProcess engine;
            bool restart = true;
            // Contiguous shares, so that each worker copies each file once.
            const size_t from = jobs.size() * w / workers, to = jobs.size() * (w + 1) / workers;
            for (size_t i = from; i < to; i++) {
                const DamageJob& job = jobs[i];
                if (restart) {
                    if (engine.pid > 0) wait_exit(engine, 1000);
                    engine = EngineProcess{};
                    restart = !start_command(engine, engine_command({}), true);
                    send_text(engine, "setoption name Hash value 1\n");
                }
                std::string problem = place_file(dir, five, job) ? damaged_session(engine, dir.path, job, &restart)
                                                                  : "cannot write the damaged file";
                restore_bytes(dir, job);
                if (!problem.empty()) failures[w].push_back(tb_damage::describe(job.file, job.damage) + ": " + problem);
            }
            if (engine.pid > 0 && quit(engine) != 0) failures[w].push_back("the last engine did not quit");
            std::system(("rm -rf '" + dir.path + "'").c_str());
        });
    for (std::thread& t : threads) t.join();
    std::vector<std::string> all;
    for (const auto& list : failures) all.insert(all.end(), list.begin(), list.end());
    return all;
}

void expect_no_failures(const std::vector<std::string>& failures, size_t sessions) {
    if (!failures.empty()) ADD_FAILURE() << failures.size() << " of " << sessions << " sessions failed";
    for (size_t i = 0; i < failures.size() && i < 20; i++) ADD_FAILURE() << failures[i];
    std::printf("%zu damaged-table sessions, %zu failed\n", sessions, failures.size());
}

// The intact tables first: every position of the campaign reaches its table.
TEST(TablebaseDamage, CampaignPositionsReachTheirTables) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    EngineProcess engine;
    ASSERT_TRUE(start_engine(engine, {}));
    talk(engine, "setoption name Hash value 1\nsetoption name SyzygyPath value " + five_man_dir() + "\n");
    for (const DamagedTable& table : damaged_tables)
        for (const char* fen : table.fens) {
            const Answer a = talk(engine, std::string("ucinewgame\nposition fen ") + fen + damaged_go);
            ASSERT_FALSE(a.bestmove.empty()) << fen;
            EXPECT_GT(std::atoll(word_after(last_info(a), "tbhits").c_str()), 0) << table.name << " " << fen;
        }
    EXPECT_EQ(quit(engine), 0);
}

// A two-sided pawn table whose flag byte says one side and no pawns: the search thread used
// to spin in the index encoding of the side the file was taken not to hold.
TEST(TablebaseDamage, OneSidedFlagOnATwoSidedPawnTable) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    char name[] = "/tmp/kastelo-tb-flag-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    std::vector<uint8_t> bytes = read_bytes(five_man_files() + "/KBNvKP.rtbw");
    ASSERT_EQ(bytes.size() > 4 ? bytes[4] : 0, 0x53);
    bytes[4] ^= 0x2B;
    ASSERT_TRUE(write_bytes(dir + "/KBNvKP.rtbw", bytes.data(), bytes.size()));
    ASSERT_EQ(symlink((five_man_files() + "/KBNvKP.rtbz").c_str(), (dir + "/KBNvKP.rtbz").c_str()), 0);

    EngineProcess engine;
    ASSERT_TRUE(start_command(engine, engine_command({}), true));
    const Answer set = talk(engine, "setoption name SyzygyPath value " + engine_path(dir) + "\n");
    EXPECT_EQ(set.lines.front(), "info string Found 36 WDL and 36 DTZ tablebase files. Largest 5-men.");
    const Answer a = talk(engine, "position fen 4k3/8/8/2n5/1b6/8/1PK5/8 w - - 0 1\ngo nodes 1\n");
    EXPECT_FALSE(a.bestmove.empty());
    EXPECT_EQ(read_errors(engine), "Corrupted table.\n");
    EXPECT_EQ(quit(engine), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// KRPvKR's WDL file with the block length tables of all its parts changed in one way. The
// intact table draws the first position (no mate at depth 11) and wins the second only with
// g6g8, which the changed tables got wrong before their block lengths were checked: each
// change must be reported.
TEST(TablebaseDamage, BlockLengthTablesChangedWholeAreReported) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    const std::vector<uint8_t> intact = read_bytes(five_man_files() + "/KRPvKR.rtbw");
    const std::vector<tb_damage::Damage> parts = tb_damage::table_damages_of(intact, "KRPvKR.rtbw");
    ASSERT_EQ(parts.size(), 8u * 5u);  // two sides on four files, five changes each
    for (const char* change : {"block lengths all 0xFF", "every block length plus one", "neighbouring block lengths swapped"}) {
        std::vector<uint8_t> bytes = intact;
        for (const tb_damage::Damage& d : parts)
            if (d.what.find(change) != std::string::npos) bytes = tb_damage::damaged(bytes, d);
        ASSERT_NE(bytes, intact) << change;
        char name[] = "/tmp/kastelo-tb-lengths-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        const std::string dir = name;
        ASSERT_TRUE(write_bytes(dir + "/KRPvKR.rtbw", bytes.data(), bytes.size()));
        ASSERT_EQ(symlink((five_man_files() + "/KRPvKR.rtbz").c_str(), (dir + "/KRPvKR.rtbz").c_str()), 0);

        EngineProcess engine;
        ASSERT_TRUE(start_command(engine, engine_command({}), true));
        talk(engine, "setoption name SyzygyPath value " + engine_path(dir) + "\n");
        const Answer drawn = talk(engine, "position fen 8/4p2K/4r3/3R4/8/8/8/5k2 b - - 0 1\ngo depth 11\n");
        const Answer won = talk(engine, "position fen r1k5/8/3P2R1/8/8/8/3K4/8 w - - 0 1\ngo depth 6\n");
        const std::string errors = read_errors(engine);
        EXPECT_EQ(quit(engine), 0);
        std::system(("rm -rf '" + dir + "'").c_str());
        EXPECT_EQ(last_info(drawn).find("score mate"), std::string::npos) << change << ": " << last_info(drawn);
        // One report for each key of the material that the searches load the table through.
        EXPECT_TRUE(tb_damage::only_corruption_reports(errors)) << change << ": " << errors;
        EXPECT_FALSE(errors.empty()) << change << " is not reported, and plays " << won.bestmove;
    }
}

// An even spread over the whole campaign, for the default run: the set-up bytes, and whole
// tables with the kind of change turning from one part to the next.
TEST(TablebaseDamage, SampleOfDamagedFiveManTables) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    const std::vector<DamageJob> bytes = damage_jobs(five_man_files(), false);
    const std::vector<DamageJob> tables = damage_jobs(five_man_files(), true);
    ASSERT_FALSE(bytes.empty());
    ASSERT_FALSE(tables.empty());
    std::vector<DamageJob> sample;
    for (size_t i = 0; i < bytes.size(); i += std::max<size_t>(1, bytes.size() / sample_sessions)) sample.push_back(bytes[i]);
    for (size_t i = 0; i < tables.size(); i += whole_table_sample_stride) sample.push_back(tables[i]);
    expect_no_failures(run_damage_jobs(sample), sample.size());
}

// Every damage of every set-up byte, every cut and every whole table of every part: `make
// test-damage` (label damage).
TEST(TablebaseDamage, DISABLED_EveryDamagedFiveManTable) {
    if (five_man_dir().empty()) GTEST_SKIP() << "no five-man tables (KASTELO_SYZYGY5_DIR)";
    std::vector<DamageJob> all = damage_jobs(five_man_files(), false);
    const std::vector<DamageJob> tables = damage_jobs(five_man_files(), true);
    ASSERT_FALSE(all.empty());
    ASSERT_FALSE(tables.empty());
    all.insert(all.end(), tables.begin(), tables.end());
    expect_no_failures(run_damage_jobs(all), all.size());
}

}  // namespace
