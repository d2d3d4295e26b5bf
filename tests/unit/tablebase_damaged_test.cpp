// Damaged table files under a valid name: the probe fails (or, for a file that still parses,
// answers), never reads outside the file and never ends the process. Run in the address
// sanitizer build too, which turns any read outside a mapping into a failure.
#include <cstring>

#include "tests/unit/tablebase_support.h"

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

TEST(TablebaseDamaged, DamagedWdlFilesFailTheirProbes) { expect_damage_is_harmless(".rtbw"); }

TEST(TablebaseDamaged, DamagedDtzFilesFailTheirProbes) { expect_damage_is_harmless(".rtbz"); }

}  // namespace
