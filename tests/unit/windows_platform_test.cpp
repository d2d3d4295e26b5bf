// The Windows platform layer against the real system (under wine on the development
// machines): large pages with and without the lock-memory privilege, their release, the
// thread binding's census and affinity steps, and tablebase files: the ';'-separated
// SyzygyPath, sharing, and the handles a loaded table holds. Built only for Windows.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "common/options.h"
#include "platform/windows/thread_binding.h"
#include "search/memory.h"
#include "search/thread_binding.h"
#include "tablebase/files.h"
#include "tests/unit/tablebase_support.h"

namespace {

// Takes the lock-memory privilege away from this process for good, so that no later request
// can enable it: the state of an account without the right to lock pages.
void remove_lock_memory_privilege() {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid));
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

// The value the next new handle gets: it grows when handles are left open.
uintptr_t next_handle_value() {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(event);
    return reinterpret_cast<uintptr_t>(event);
}

DWORD_PTR affinity_of_current_thread() {
    GROUP_AFFINITY affinity{};
    GetThreadGroupAffinity(GetCurrentThread(), &affinity);
    return affinity.Mask;
}

struct MemoryOptions {
    Options saved = options;
    uint64_t large_page_size = 0;
    MemoryOptions(int threads, bool large_pages) {
        options.hash_mb = 1;
        options.threads = threads;
        options.large_pages = large_pages;
    }
    ~MemoryOptions() {
        release_search_memory(large_page_size);
        options = saved;
    }
};

}  // namespace

TEST(WindowsLargePages, WithoutThePrivilegeTheAlignedAllocatorServesSilently) {
    remove_lock_memory_privilege();
    uint64_t length = 0;
    EXPECT_EQ(alloc_large_pages(1 << 20, &length), nullptr);
    EXPECT_EQ(length, 0u);

    MemoryOptions scope(1, true);
    testing::internal::CaptureStdout();
    init_search_memory(&scope.large_page_size);
    init_search_memory(&scope.large_page_size);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(scope.large_page_size, 0u);
    ASSERT_TRUE(search_memory_exists());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tt) % 64, 0u);
    EXPECT_EQ(tt_mask, 65535u);
}

// Every attempt opens the process token and must close it again.
TEST(WindowsLargePages, RepeatedAttemptsLeaveNoHandleOpen) {
    const uintptr_t before = next_handle_value();
    for (int i = 0; i < 100; i++) {
        uint64_t length = 0;
        if (void* block = alloc_large_pages(3 << 20, &length)) {
            EXPECT_EQ(length % GetLargePageMinimum(), 0u);
            free_large_pages(block, length);
        }
    }
    EXPECT_EQ(next_handle_value(), before);
}

TEST(WindowsLargePages, ReleaseGivesTheWholeRegionBack) {
    void* block = VirtualAlloc(nullptr, 4 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(block, nullptr);
    free_large_pages(block, 4 << 20);
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(block, &region, sizeof region), 0u);
    EXPECT_EQ(region.State, DWORD(MEM_FREE));
}

TEST(WindowsBinding, CensusMatchesTheActiveProcessors) {
    const ProcessorCensus census = take_processor_census(GetModuleHandleA("Kernel32.dll"));
    EXPECT_GE(census.nodes, 1);
    EXPECT_GE(census.cores, 1);
    EXPECT_EQ(census.logical, int32_t(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
}

namespace {

GROUP_AFFINITY fake_masks[2];
USHORT fake_mask_count = 0;
bool fake_mask_ex_fails = false;

BOOL WINAPI fake_node_mask_ex(USHORT, PGROUP_AFFINITY affinity) {
    if (fake_mask_ex_fails) return FALSE;
    *affinity = fake_masks[0];
    return TRUE;
}

BOOL WINAPI fake_node_mask2(USHORT, PGROUP_AFFINITY masks, USHORT count, PUSHORT needed) {
    *needed = fake_mask_count;
    if (count < fake_mask_count) return FALSE;
    for (USHORT i = 0; i < fake_mask_count; i++) masks[i] = fake_masks[i];
    return TRUE;
}

WORD WINAPI fake_group_count() { return 2; }

// Affinity of a new thread that starts on every processor and binds itself as the
// index-th search thread.
DWORD_PTR affinity_after_binding(int32_t index, const NodeAffinityFunctions& functions) {
    DWORD_PTR result = 0;
    std::thread thread([&] {
        GROUP_AFFINITY all{};
        all.Mask = fake_masks[0].Mask | fake_masks[1].Mask;
        SetThreadGroupAffinity(GetCurrentThread(), &all, nullptr);
        bind_current_thread(index, 0, functions);
        result = affinity_of_current_thread();
    });
    thread.join();
    return result;
}

}  // namespace

// The system's own functions for the binding itself, stand-ins for the node queries so that
// the masks are known; the affinity is then read back from the system.
TEST(WindowsBinding, ThreadsTakeTheirNodesAffinity) {
    if (GetActiveProcessorCount(ALL_PROCESSOR_GROUPS) < 2) GTEST_SKIP() << "needs two processors";
    fake_masks[0] = GROUP_AFFINITY{};
    fake_masks[0].Mask = 1;
    fake_masks[1] = GROUP_AFFINITY{};
    fake_masks[1].Mask = 2;
    const NodeAffinityFunctions real = look_up_node_functions(GetModuleHandleA("Kernel32.dll"));
    ASSERT_NE(real.set_thread_group_affinity, nullptr);
    const DWORD_PTR all = 3;

    NodeAffinityFunctions fallback = real;
    fallback.get_node_mask_ex = fake_node_mask_ex;
    fallback.get_node_mask2 = nullptr;
    EXPECT_EQ(affinity_after_binding(5, fallback), 1u) << "without GetNumaNodeProcessorMask2";
    fake_mask_ex_fails = true;
    EXPECT_EQ(affinity_after_binding(5, fallback), all) << "node query failed";
    fake_mask_ex_fails = false;

    NodeAffinityFunctions preferred = fallback;
    preferred.get_node_mask2 = fake_node_mask2;
    preferred.get_max_group_count = fake_group_count;
    fake_mask_count = 2;
    EXPECT_EQ(affinity_after_binding(4, preferred), 1u) << "node over two groups, even thread";
    EXPECT_EQ(affinity_after_binding(5, preferred), 2u) << "node over two groups, odd thread";
    fake_mask_count = 3;
    EXPECT_EQ(affinity_after_binding(5, preferred), all) << "more groups than the system has";

    NodeAffinityFunctions no_setter = fallback;
    no_setter.set_thread_group_affinity = nullptr;
    EXPECT_EQ(affinity_after_binding(0, no_setter), all);
    NodeAffinityFunctions no_mask_ex = preferred;
    no_mask_ex.get_node_mask_ex = nullptr;
    fake_mask_count = 2;
    EXPECT_EQ(affinity_after_binding(0, no_mask_ex), all);
}

// The whole step on this system: 8 threads never bind; with 9, thread 0 takes node 0's
// affinity where the system tells it.
TEST(WindowsBinding, NineThreadsBindAndEightDoNot) {
    GROUP_AFFINITY node0{};
    const bool node_known = GetNumaNodeProcessorMaskEx(0, &node0) && node0.Mask != 1;
    for (int threads : {8, 9}) {
        MemoryOptions scope(threads, false);
        init_search_memory(&scope.large_page_size);
        DWORD_PTR found = 0;
        std::thread thread([&] {
            GROUP_AFFINITY first{};
            first.Mask = 1;
            SetThreadGroupAffinity(GetCurrentThread(), &first, nullptr);
            bind_thread_to_node(&thread_data[0]);
            found = affinity_of_current_thread();
        });
        thread.join();
        const DWORD_PTR expected = threads == 9 && node_known ? node0.Mask : 1;
        EXPECT_EQ(found, expected) << threads << " threads";
    }
}

namespace {

std::string found_line(const std::string& paths) {
    testing::internal::CaptureStdout();
    tb_init(paths.c_str());
    return testing::internal::GetCapturedStdout();
}

const std::string five_man_found = "info string Found 39 WDL and 39 DTZ tablebase files. Largest 5-men.\n";
const std::string compiled_in_found = "info string Found 35 WDL and 35 DTZ tablebase files. Largest 4-men.\n";
const char* const krbvkr_fen = "6k1/4K3/8/8/5R2/4B3/1r6/8 w - - 0 1";

}  // namespace

// ';' separates directories with drive letters; ':' is an ordinary character of a name.
TEST(WindowsTablebaseFiles, SemicolonSeparatesDirectories) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    tb_test::tablebase_thread();
    const std::string five = tb_test::five_man_dir();
    EXPECT_EQ(found_line("Z:/kastelo-no-such-dir;" + five), five_man_found);
    EXPECT_EQ(tb_dir_count, 2);
    EXPECT_EQ(found_line("Z:/kastelo-no-such-dir:" + five), compiled_in_found);
    EXPECT_EQ(tb_dir_count, 1);
    std::string backslashes = five;
    for (char& c : backslashes)
        if (c == '/') c = '\\';
    EXPECT_EQ(found_line(backslashes), five_man_found) << "\"/\" joins a directory written with backslashes";
    ThreadData* td = tb_test::tablebase_thread();
    tb_test::set_fen(td, krbvkr_fen);
    const tb_test::Probe p = tb_test::probe_both(td);
    EXPECT_NE(p.wdl_success, 0);
    EXPECT_NE(p.dtz_success, 0);
    tb_test::quiet_tb_init("<empty>");
}

// Only read sharing is asked for: a file that someone holds open for writing counts as absent.
TEST(WindowsTablebaseFiles, FileOpenForWritingCountsAsAbsent) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    tb_test::tablebase_thread();
    tb_test::TempDir dir;
    dir.link("KRBvKR.rtbw", tb_test::five_man_dir() + "/KRBvKR.rtbw");
    const std::string with_one = "info string Found 36 WDL and 35 DTZ tablebase files. Largest 5-men.\n";
    EXPECT_EQ(found_line(dir.path), with_one);
    const HANDLE writer = CreateFileA(dir.file("KRBvKR.rtbw").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(found_line(dir.path), compiled_in_found);
    CloseHandle(writer);
    EXPECT_EQ(found_line(dir.path), with_one);
    tb_test::quiet_tb_init("<empty>");
}

namespace {

bool handle_is_open(uint64_t handle) {
    DWORD flags;
    return GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
}

bool region_is_free(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof region) != 0 && region.State == MEM_FREE;
}

}  // namespace

// A loaded table holds its view and its mapping object until the next set-up releases both.
TEST(WindowsTablebaseFiles, LoadedTablesHoldTheirMappingUntilTheNextSetUp) {
    SKIP_WITHOUT_FIVE_MAN_TABLES();
    ThreadData* td = tb_test::tablebase_thread();
    for (int round = 0; round < 2; round++) {
        tb_test::quiet_tb_init(tb_test::five_man_dir());
        tb_test::set_fen(td, krbvkr_fen);
        ASSERT_NE(tb_test::probe_both(td).dtz_success, 0);
        const TbEntry* loaded = nullptr;
        for (int i = 0; i < tb_piece_count; i++)
            if (tb_piece_entries[i].ready[1] && tb_piece_entries[i].mapping[1]) loaded = &tb_piece_entries[i];
        ASSERT_NE(loaded, nullptr);
        const uint64_t mappings[2] = {loaded->mapping[0], loaded->mapping[1]};
        const void* views[2] = {loaded->data[0], loaded->data[1]};
        for (int type = 0; type < 2; type++) {
            EXPECT_TRUE(handle_is_open(mappings[type])) << type;
            EXPECT_FALSE(region_is_free(views[type])) << type;
        }
        tb_test::quiet_tb_init("<empty>");
        for (int type = 0; type < 2; type++) {
            EXPECT_FALSE(handle_is_open(mappings[type])) << type;
            EXPECT_TRUE(region_is_free(views[type])) << type;
        }
    }
}

#endif
