// The registry: the compiled-in set, path lists and their found line, tables spread over
// directories, and the entry fields the index encoding relies on.
#include <cstring>

#include "tests/unit/tablebase_support.h"

namespace {

// Runs tb_init on different path lists and checks what the global registry then holds: the
// reported counts, the entries found by material key and the answers of real probes. The start-up
// tables must exist before a key can be built or a position set, so each test calls
// tablebase_thread first. A set-up outlasts its test, which is why the tests finish on the
// "<empty>" list and leave only the compiled-in tables. Tests that need the five-man files skip
// themselves where these cannot be read.
uint64_t key_of(const char* name) {
    uint64_t key = 0;
    int side = 0;
    for (const char* c = name; *c; c++) {
        if (*c == 'v') side = 8;
        const char* found = std::strchr("PNBRQK", *c);
        // Pieces P to K take indices 1 to 6 for the first side and 9 to 14 for the second, so
        // KQvKR sums entries 6, 5, 14 and 12. Being a sum, the key ignores the order of letters
        // within a side.
        if (found && *c != 'v') key += material_key_table[side + 1 + int(found - "PNBRQK")];
    }
    return key;
}

const TbEntry* entry_of(const char* name) {
    const TbHashSlot* slot = tb_find_slot(key_of(name));
    return slot ? slot->entry : nullptr;
}

int slots_of(const TbEntry* entry) {
    int n = 0;
    // Scans the whole hash, because one entry may sit under two keys, one for each assignment of
    // the material to the colours.
    for (const TbHashSlot& slot : tb_hash) n += slot.entry == entry;
    return n;
}

std::string found_line(const std::string& paths) {
    // Googletest allows one stdout capture at a time, so this must not be called while another is
    // open.
    testing::internal::CaptureStdout();
    tb_init(paths.c_str());
    return testing::internal::GetCapturedStdout();
}

// The separator between directories of a path list.
#ifdef _WIN32
const std::string sep = ";";
#else
const std::string sep = ":";
#endif

// The 35 are the five three-man and thirty four-man tables, or 24 without pawns and 11 with them.
const char* const compiled_in_only = "info string Found 35 WDL and 35 DTZ tablebase files. Largest 4-men.\n";

TEST(TablebaseRegistry, EmptyListsKeepTheCompiledInSetSilently) {
    tb_test::tablebase_thread();
    for (const char* paths : {"", "<empty>"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(tb_init(paths), 4);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(tb_wdl_count, 35);
        EXPECT_EQ(tb_dtz_count, 35);
        EXPECT_EQ(tb_piece_count, 24);
        EXPECT_EQ(tb_pawn_count, 11);
    }
}

TEST(TablebaseRegistry, SeparatorsWithoutDirectoriesPrintTheCompiledInCounts) {
    tb_test::tablebase_thread();
#ifdef _WIN32
    const char* lists[] = {";", ";;;", "<empty>;"};
#else
    const char* lists[] = {":", ":::", "<empty>:"};
#endif
    // A list of bare separators is not the empty list: it adds no table, yet the found line is
    // printed.
    for (const char* paths : lists) EXPECT_EQ(found_line(paths), compiled_in_only) << paths;
    tb_test::quiet_tb_init("<empty>");
}

TEST(TablebaseRegistry, EntriesDescribeTheirMaterial) {
    tb_test::tablebase_thread();
    tb_test::quiet_tb_init("<empty>");
    const TbEntry* same = entry_of("KQvKQ");
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(same->symmetric);
    // Swapping the colours of KQvKQ gives the same key, so one slot is enough; KQvKR needs a
    // second slot for KRvKQ.
    EXPECT_EQ(slots_of(same), 1);
    const TbEntry* queen_rook = entry_of("KQvKR");
    ASSERT_NE(queen_rook, nullptr);
    EXPECT_FALSE(queen_rook->symmetric);
    EXPECT_EQ(slots_of(queen_rook), 2);
    EXPECT_EQ(entry_of("KRvKQ"), queen_rook);
    // The flag is expected where no piece but the kings occurs exactly once: two bishops set it,
    // while a lone queen, or a rook and a bishop, clear it.
    EXPECT_EQ(as_piece_entry(entry_of("KBBvK"))->king_pair_encoding, 1);
    EXPECT_EQ(as_piece_entry(entry_of("KQvK"))->king_pair_encoding, 0);
    EXPECT_EQ(as_piece_entry(entry_of("KRBvK"))->king_pair_encoding, 0);
    const TbPawnEntry* pawns = as_pawn_entry(entry_of("KPvKP"));
    EXPECT_EQ(pawns->pawns[0], 1);
    EXPECT_EQ(pawns->pawns[1], 1);
    // The side with pawns comes first even when it is named second, so KQvKP gives 1 and 0.
    pawns = as_pawn_entry(entry_of("KQvKP"));
    EXPECT_EQ(pawns->pawns[0], 1);
    EXPECT_EQ(pawns->pawns[1], 0);
    char name[16];
    // The entry has one name, whichever colour order was used to find it.
    tb_table_name(entry_of("KRvKQ"), name);
    EXPECT_STREQ(name, "KQvKR");
}

// Files that only need to exist: registration opens nothing else.
TEST(TablebaseRegistry, LargerNamesRegisterFromEmptyFiles) {
    tb_test::tablebase_thread();
    tb_test::TempDir dir;
    dir.write("KPPvKP.rtbw", {});
    dir.write("KQQvKRR.rtbw", {});
    dir.write("KQQvKRR.rtbz", {});
    dir.write("KQvK.rtbw", {});  // compiled in: the file is never looked at
    // KPPvKP and KQQvKRR add two WDL tables to the 35 and only one DTZ table. KQvK adds nothing,
    // and KQQvKRR sets the largest size to six.
    EXPECT_EQ(found_line(dir.path), "info string Found 37 WDL and 36 DTZ tablebase files. Largest 6-men.\n");
    const TbPawnEntry* pawns = as_pawn_entry(entry_of("KPPvKP"));
    ASSERT_NE(pawns, nullptr);
    // With pawns on both sides the smaller number leads, so the single pawn of the second side
    // precedes the pair.
    EXPECT_EQ(pawns->pawns[0], 1);
    EXPECT_EQ(pawns->pawns[1], 2);
    EXPECT_FALSE(pawns->has_dtz);
    EXPECT_EQ(as_piece_entry(entry_of("KQQvKRR"))->king_pair_encoding, 1);
    tb_test::quiet_tb_init("<empty>");
}

TEST(TablebaseRegistry, FiveManDirectoryWithEmptyPiecesAround) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    tb_test::tablebase_thread();
    const std::string dir = tb_test::five_man_dir();
    const std::string expected = "info string Found 39 WDL and 39 DTZ tablebase files. Largest 5-men.\n";
    const std::string too_long(300, 'x');
    // Empty pieces, an "<empty>" piece and an overlong name must not stop the search for the real
    // directory. Naming it twice must not count its four extra tables twice.
    for (const std::string& paths : {dir, sep + dir, dir + sep + sep + dir, dir + sep, "<empty>" + sep + dir, too_long + sep + dir})
        EXPECT_EQ(found_line(paths), expected) << paths;
    EXPECT_EQ(found_line(dir + "/"), expected);
    tb_test::quiet_tb_init("<empty>");
}

// A table in two directories comes from the first; WDL and DTZ may come from different ones;
// a WDL file without its DTZ file answers WDL probes only.
TEST(TablebaseRegistry, TablesSpreadOverDirectories) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    ThreadData* td = tb_test::tablebase_thread();
    const std::string five = tb_test::five_man_dir();
    tb_test::TempDir wdl_only, dtz_only, damaged;
    wdl_only.link("KRBvKR.rtbw", five + "/KRBvKR.rtbw");
    dtz_only.link("KRBvKR.rtbz", five + "/KRBvKR.rtbz");
    // The file has contents so that it can be mapped and then rejected as corrupt; an empty one
    // would fail earlier with a different message.
    damaged.write("KRBvKR.rtbw", std::vector<uint8_t>(64, 0x55));
    const char* fen = "7k/8/8/4K3/1R6/8/1B2r3/8 w - - 0 1";  // a win the 50-move rule spoils

    EXPECT_EQ(found_line(wdl_only.path), "info string Found 36 WDL and 35 DTZ tablebase files. Largest 5-men.\n");
    tb_test::set_fen(td, fen);
    tb_test::Probe p = tb_test::probe_both(td);
    // A win spoiled by the 50-move rule is 1, where a full win would be 2.
    EXPECT_EQ(p.wdl, 1);
    EXPECT_EQ(p.dtz_success, 0);

    EXPECT_EQ(found_line(wdl_only.path + sep + dtz_only.path),
              "info string Found 36 WDL and 36 DTZ tablebase files. Largest 5-men.\n");
    tb_test::set_fen(td, fen);
    const tb_test::Probe split = tb_test::probe_both(td);
    EXPECT_NE(split.wdl_success, 0);
    EXPECT_NE(split.dtz_success, 0);

    // One capture spans both orders, and the single message expected at the end shows that the
    // damaged copy stays untouched while it is listed second.
    testing::internal::CaptureStderr();
    tb_test::quiet_tb_init(five + sep + damaged.path);
    tb_test::set_fen(td, fen);
    p = tb_test::probe_both(td);
    EXPECT_EQ(p.wdl, split.wdl);
    EXPECT_EQ(p.dtz, split.dtz);
    tb_test::quiet_tb_init(damaged.path + sep + five);
    tb_test::set_fen(td, fen);
    p = tb_test::probe_both(td);
    // The first directory decides even when its file is bad: there is no fall back to the good
    // copy behind it.
    EXPECT_EQ(p.wdl_success, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corrupted table.\n");
    // The mapped files must be released before the temporary directories are destroyed at the end
    // of the test.
    tb_test::quiet_tb_init("<empty>");
}

// A new set-up releases the tables loaded under the old one and loads them again on use.
TEST(TablebaseRegistry, SettingTheSameListAgainGivesTheSameAnswers) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    ThreadData* td = tb_test::tablebase_thread();
    const char* fen = "6k1/4K3/8/8/5R2/4B3/1r6/8 w - - 0 1";
    tb_test::quiet_tb_init(tb_test::five_man_dir());
    tb_test::set_fen(td, fen);
    const tb_test::Probe first = tb_test::probe_both(td);
    const TbEntry* entry = entry_of("KRBvKR");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ready[0], 1);
    tb_test::quiet_tb_init(tb_test::five_man_dir());
    // Checked before the next probe, which would load the table again. The pointer dates from the
    // first set-up, so entries must keep their address when the registry is rebuilt.
    EXPECT_EQ(entry->ready[0], 0);
    EXPECT_EQ(entry->ready[1], 0);
    const tb_test::Probe second = tb_test::probe_both(td);
    EXPECT_EQ(first.wdl, second.wdl);
    EXPECT_EQ(first.dtz, second.dtz);
    EXPECT_NE(second.dtz_success, 0);
    tb_test::quiet_tb_init("<empty>");
}


}  // namespace
