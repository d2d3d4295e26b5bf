// Damaged table files under a valid name: the probe fails (or, for a file that still parses,
// answers), never reads outside the file and never ends the process. Run in the address
// sanitizer build too, which turns any read outside a mapping into a failure. The three- and
// four-man tables are damaged byte by byte in copies read from a folder. The block length and
// block index tables of every part are changed whole: every change must be reported, unless it
// keeps the rule that ties the block lengths to the block index, which no loader can see.
#include <algorithm>
#include <cstring>

#include "tablebase/files.h"
#include "tablebase/table.h"
#include "tests/unit/tablebase_support.h"
#include "tools/support/tb_damage.h"

namespace {

// KRBvKR positions without a capture to try, so every probe reaches the damaged table.
const char* const quiet_positions[] = {
    "7k/8/8/4K3/1R6/8/1B2r3/8 w - - 0 1",  // a win the 50-move rule spoils (DTZ 112)
    "6k1/4K3/8/8/5R2/4B3/1r6/8 w - - 0 1",
    "7r/8/4k3/8/8/2K5/1R6/2B5 w - - 0 1",
    "7r/8/4k3/8/8/2K5/1R6/2B5 b - - 0 1",
};

struct Damage {
    const char* what;
    bool must_fail;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> truncated(const std::vector<uint8_t>& file, size_t length) {
    return std::vector<uint8_t>(file.begin(), file.begin() + std::min(length, file.size()));
}

std::vector<uint8_t> random_after(const std::vector<uint8_t>& file, size_t keep, uint64_t seed) {
    std::vector<uint8_t> bytes = truncated(file, keep);
    bytes.resize(file.size());
    for (size_t i = keep; i < bytes.size(); i++) bytes[i] = uint8_t(tb_test::next_random(&seed));
    return bytes;
}

std::vector<Damage> damaged_versions(const std::vector<uint8_t>& file) {
    std::vector<Damage> d;
    d.push_back({"zero length", true, {}});
    std::vector<uint8_t> magic = file;
    magic[0] ^= 1;
    d.push_back({"wrong magic", true, magic});
    for (size_t length : {size_t(3), size_t(4), size_t(5), size_t(9), size_t(40), size_t(200), file.size() / 2})
        d.push_back({"truncated", true, truncated(file, length)});
    d.push_back({"one byte short", false, truncated(file, file.size() - 1)});
    for (size_t keep : {size_t(5), size_t(12), size_t(30), size_t(100)})
        for (uint64_t seed = 1; seed <= 3; seed++) d.push_back({"random bytes after the header", false, random_after(file, keep, seed)});
    // Single bytes of the headers changed: sizes, code lengths, symbol counts and trees.
    for (uint64_t seed = 1; seed <= 40; seed++) {
        std::vector<uint8_t> bytes = file;
        uint64_t s = seed * 7919;
        const size_t at = 5 + tb_test::next_random(&s) % 300;
        bytes[at] = uint8_t(tb_test::next_random(&s));
        d.push_back({"changed header byte", false, bytes});
    }
    return d;
}

void expect_damage_is_harmless(const char* suffix) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    ThreadData* td = tb_test::tablebase_thread();
    const std::string five = tb_test::five_man_dir();
    const std::string other = std::strcmp(suffix, ".rtbw") ? ".rtbw" : ".rtbz";
    const std::vector<uint8_t> file = tb_test::read_file(five + "/KRBvKR" + suffix);
    ASSERT_GT(file.size(), 1000u);
    for (const Damage& damage : damaged_versions(file)) {
        tb_test::TempDir dir;
        dir.write(std::string("KRBvKR") + suffix, damage.bytes);
        dir.link("KRBvKR" + other, five + "/KRBvKR" + other);
        testing::internal::CaptureStderr();
        tb_test::quiet_tb_init(dir.path);
        bool failed = false;
        for (const char* fen : quiet_positions) {
            tb_test::set_fen(td, fen);
            const tb_test::Probe p = tb_test::probe_both(td);
            const bool this_failed = std::strcmp(suffix, ".rtbw") == 0 ? p.wdl_success == 0
                                                                         : p.wdl != 0 && p.dtz_success == 0;
            failed = failed || this_failed;
            EXPECT_TRUE(p.wdl >= -2 && p.wdl <= 2) << damage.what;
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        if (damage.must_fail) {
            EXPECT_TRUE(failed) << damage.what << " " << damage.bytes.size();
            const std::string expected = damage.bytes.empty()
                                             ? std::string("Could not map KRBvKR") + suffix + " into memory.\n"
                                             : "Corrupted table.\n";
            EXPECT_EQ(messages, expected) << damage.what << " " << damage.bytes.size();
        }
        tb_test::quiet_tb_init("<empty>");  // unmaps the files before the directory goes
    }
    tb_test::quiet_tb_init("<empty>");
}

// The set-up checks hold for every intact table: the compiled-in set and the five-man tables.
TEST(TablebaseDamaged, EveryIntactTableLoadsSilently) {
    tb_test::tablebase_thread();
    const std::string five = tb_test::five_man_dir();
    tb_test::quiet_tb_init(five.empty() ? "<empty>" : five);
    int loaded = 0;
    testing::internal::CaptureStderr();
    for (TbEntry* entry : tb_test::registered_entries())
        for (int type : {kTbWdl, kTbDtz}) {
            char name[16];
            tb_table_name(entry, name);
            EXPECT_TRUE(tb_load_table(entry, type, tb_find_slot(entry->key))) << name << tb_suffixes[type];
            loaded++;
        }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(loaded, five.empty() ? 70 : 78);
    tb_test::quiet_tb_init("<empty>");
}

TEST(TablebaseDamaged, DamagedWdlFilesFailTheirProbes) { expect_damage_is_harmless(".rtbw"); }

TEST(TablebaseDamaged, DamagedDtzFilesFailTheirProbes) { expect_damage_is_harmless(".rtbz"); }

// --- Damaged copies of the compiled-in tables -----------------------------------------------

constexpr int positions_per_material = 4;
constexpr size_t small_sample_cases = 300;  // the part of the campaign in the default run

// The 70 compiled-in files written to a folder that the registry reads instead of the
// compiled-in set; one file at a time is damaged and put back after its probes.
struct SmallTableFolder {
    tb_test::TempDir dir;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> files;

    SmallTableFolder() {
        for (const char* material : tb_test::compiled_in_materials)
            for (int type = 0; type < 2; type++) {
                TbEntry holder{};
                const uint8_t* image = tb_map_file(&holder, type, material);
                names.push_back(std::string(material) + tb_suffixes[type]);
                files.emplace_back(image, image + holder.length[type]);
                dir.write(names.back(), files.back());
            }
        tb_compiled_in_served = false;
    }
    ~SmallTableFolder() {
        tb_test::quiet_tb_init("<empty>");
        tb_compiled_in_served = true;
    }
};

struct SmallCase {
    int file;  // index into the folder's names
    tb_damage::Damage damage;
};

std::vector<SmallCase> small_cases(const SmallTableFolder& folder) {
    std::vector<SmallCase> cases;
    for (size_t i = 0; i < folder.names.size(); i++)
        for (const tb_damage::Damage& d : tb_damage::damages_of(folder.files[i], folder.names[i]))
            cases.push_back({int(i), d});
    return cases;
}

// Legal positions of a material with either side to move, from a fixed seed.
std::vector<std::string> positions_of(ThreadData* td, const char* material, size_t count = positions_per_material) {
    std::vector<std::string> fens;
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    while (fens.size() < count) {
        const std::string fen = tb_test::random_position(material, &seed);
        if (set_position(&td->board, fen.c_str(), nullptr, false) != kPositionRefused) fens.push_back(fen);
    }
    return fens;
}

// Loads each damaged file through the directory list and probes its material as the search
// (WDL) and the root (DTZ) do, and with a plain lookup of both tables (a drawn material's DTZ
// table is otherwise never read); the probes must stay in range and a failed check must say so.
void expect_small_damages_are_harmless(bool every_case) {
    ThreadData* td = tb_test::tablebase_thread();
    SmallTableFolder folder;
    const std::vector<SmallCase> cases = small_cases(folder);
    ASSERT_FALSE(cases.empty());
    const size_t stride = every_case ? 1 : std::max<size_t>(1, cases.size() / small_sample_cases);
    std::vector<std::vector<std::string>> fens;
    for (const char* material : tb_test::compiled_in_materials) fens.push_back(positions_of(td, material));
    for (size_t c = 0; c < cases.size(); c += stride) {
        const SmallCase& k = cases[c];
        const std::string& name = folder.names[size_t(k.file)];
        const std::vector<uint8_t>& intact = folder.files[size_t(k.file)];
        const std::string what = tb_damage::describe(name, k.damage);
        folder.dir.write(name, tb_damage::damaged(intact, k.damage));
        testing::internal::CaptureStderr();
        tb_test::quiet_tb_init(folder.dir.path);
        for (const std::string& fen : fens[size_t(k.file / 2)]) {
            tb_test::set_fen(td, fen.c_str());
            const tb_test::Probe p = tb_test::probe_both(td);
            EXPECT_TRUE(p.wdl >= -2 && p.wdl <= 2) << what << " " << fen;
            for (int type : {kTbWdl, kTbDtz}) {
                int success = 1;
                tb_probe_table(*td->board.current_pos, p.wdl, &success, type);
            }
        }
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(tb_damage::only_corruption_reports(messages)) << what << ": " << messages;
        if (k.damage.must_report) {
            EXPECT_FALSE(messages.empty()) << what;
        }
        tb_test::quiet_tb_init("<empty>");  // unmaps the file before it is put back
        folder.dir.write(name, intact);
    }
}

TEST(TablebaseDamaged, SampleOfDamagedSmallTablesFromAFolder) { expect_small_damages_are_harmless(false); }

// Every damage of every set-up byte and every cut: `make test-damage` (label damage).
TEST(TablebaseDamaged, DISABLED_EveryDamagedSmallTableFromAFolder) { expect_small_damages_are_harmless(true); }

// --- Whole block length and block index tables changed ------------------------------------

constexpr size_t lookup_positions = 200;  // per material, for the comparison with the intact table
// Every n-th whole-table change in the default run; five kinds of change, so each comes up.
constexpr size_t five_man_sample_stride = 7;
constexpr size_t small_table_sample_stride = 17;  // loads through a folder are slow under wine

// One lookup of each table for a position: WDL, then DTZ with that WDL value.
struct Lookup {
    int wdl, wdl_success, dtz, dtz_success;
    bool operator==(const Lookup&) const = default;
};

std::vector<Lookup> lookups(ThreadData* td, const std::vector<std::string>& fens) {
    std::vector<Lookup> answers;
    for (const std::string& fen : fens) {
        tb_test::set_fen(td, fen.c_str());
        Lookup a{0, 1, 0, 1};
        a.wdl = tb_probe_table(*td->board.current_pos, 0, &a.wdl_success, kTbWdl);
        a.dtz = tb_probe_table(*td->board.current_pos, a.wdl, &a.dtz_success, kTbDtz);
        answers.push_back(a);
    }
    return answers;
}

struct WholeTableTally {
    size_t counter = 0;  // changes seen, sampled or not
    size_t reported = 0, invisible_kept = 0, invisible_changed = 0;
};

// The whole-table changes of one file (every stride-th of all seen), made in place in its copy
// at file_path inside dir: each that breaks the rule of the block index must print "Corrupted
// table."; one that keeps it is counted, with whether the answers stayed those of the intact file.
void expect_whole_table_changes_reported(ThreadData* td, const std::string& dir, const std::string& file_path,
                                         const std::string& name, const std::vector<uint8_t>& intact,
                                         const std::vector<std::string>& fens, size_t stride, WholeTableTally* tally) {
    std::vector<Lookup> expected;  // the intact file's, when a change goes unreported
    for (const tb_damage::Damage& d : tb_damage::table_damages_of(intact, name)) {
        if (tally->counter++ % stride != 0) continue;
        const std::string what = tb_damage::describe(name, d);
        tb_test::patch_file(file_path, d.offset, d.run.data(), d.run.size());
        testing::internal::CaptureStderr();
        tb_test::quiet_tb_init(dir);
        const std::vector<Lookup> answers = lookups(td, fens);
        const std::string messages = testing::internal::GetCapturedStderr();
        tb_test::quiet_tb_init("<empty>");  // unmaps the file before it is put back
        tb_test::patch_file(file_path, d.offset, &intact[d.offset], d.run.size());
        EXPECT_TRUE(tb_damage::only_corruption_reports(messages)) << what << ": " << messages;
        for (const Lookup& a : answers) EXPECT_TRUE(a.wdl >= -2 && a.wdl <= 2) << what;
        if (!messages.empty()) {
            tally->reported++;
            continue;
        }
        EXPECT_FALSE(d.must_report) << what << " is not reported";
        if (expected.empty()) {
            tb_test::quiet_tb_init(dir);
            expected = lookups(td, fens);
            tb_test::quiet_tb_init("<empty>");
        }
        if (answers == expected) tally->invisible_kept++;
        else tally->invisible_changed++;
    }
}

void print_tally(const char* tables, const WholeTableTally& t) {
    std::printf("%s, whole tables changed: %zu reported; %zu invisible to the format, %zu of them changing answers\n",
                tables, t.reported, t.invisible_kept + t.invisible_changed, t.invisible_changed);
}

void expect_five_man_whole_tables_reported(size_t stride) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    ThreadData* td = tb_test::tablebase_thread();
    const std::string five = tb_test::five_man_dir();
    WholeTableTally tally;
    for (const char* material : {"KRBvKR", "KRPvKR", "KRPvKQ", "KBNvKP"}) {
        const std::vector<std::string> fens = positions_of(td, material, lookup_positions);
        for (int type : {kTbWdl, kTbDtz}) {
            const std::string name = std::string(material) + tb_suffixes[type];
            const std::string partner = std::string(material) + tb_suffixes[1 - type];
            const std::vector<uint8_t> intact = tb_test::read_file(five + "/" + name);
            ASSERT_GT(intact.size(), 1000u) << name;
            tb_test::TempDir dir;
            dir.write(name, intact);
            dir.link(partner, five + "/" + partner);
            expect_whole_table_changes_reported(td, dir.path, dir.file(name), name, intact, fens, stride, &tally);
        }
    }
    print_tally("five-man tables", tally);
}

void expect_small_whole_tables_reported(size_t stride) {
    ThreadData* td = tb_test::tablebase_thread();
    SmallTableFolder folder;
    WholeTableTally tally;
    for (size_t i = 0; i < folder.names.size(); i++) {
        const std::vector<std::string> fens = positions_of(td, tb_test::compiled_in_materials[i / 2], lookup_positions);
        expect_whole_table_changes_reported(td, folder.dir.path, folder.dir.file(folder.names[i]), folder.names[i],
                                            folder.files[i], fens, stride, &tally);
    }
    print_tally("three- and four-man tables", tally);
}

TEST(TablebaseDamaged, SampleOfWholeTablesChangedInFiveManTables) {
    expect_five_man_whole_tables_reported(five_man_sample_stride);
}

TEST(TablebaseDamaged, SampleOfWholeTablesChangedInSmallTables) {
    expect_small_whole_tables_reported(small_table_sample_stride);
}

// Every whole-table change of every part: `make test-damage` (label damage).
TEST(TablebaseDamaged, DISABLED_EveryWholeTableChangedInFiveManTables) { expect_five_man_whole_tables_reported(1); }

TEST(TablebaseDamaged, DISABLED_EveryWholeTableChangedInSmallTables) { expect_small_whole_tables_reported(1); }

}  // namespace
