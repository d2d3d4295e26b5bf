// The search memory block: table size rule, clearing by several threads, empty refresh
// cache entries, release, and its transparent huge pages on Linux.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/options.h"
#include "search/memory.h"
#include "tests/unit/board_support.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
constexpr uintptr_t kBlockAlignment = uintptr_t{2} << 20;  // a transparent huge page
#else
constexpr uintptr_t kBlockAlignment = 64;  // a cache line
#endif

// Sets Hash, Threads and LargePages for the life of the scope and releases the block after.
struct MemoryScope {
    Options saved = options;
    uint64_t large_page_size = 0;
    MemoryScope(int hash_mb, int threads) {
        options.hash_mb = hash_mb;
        options.threads = threads;
        options.large_pages = 0;
    }
    ~MemoryScope() {
        release_search_memory(large_page_size);
        options = saved;
    }
};

void expect_cleared(const ThreadData& td) {
    for (Move killer : td.killers) ASSERT_EQ(killer, kNoMove);
    const auto* history = reinterpret_cast<const unsigned char*>(&td.counter_moves);
    const auto* history_end = reinterpret_cast<const unsigned char*>(&td.cont_history_2) + sizeof td.cont_history_2;
    for (const unsigned char* p = history; p != history_end; ++p) ASSERT_EQ(*p, 0);
    for (const auto& parity : td.net.refresh_cache)
        for (const auto& square : parity)
            for (const RefreshCacheEntry& entry : square) {
                ASSERT_EQ(entry.bitboards[0], ~uint64_t{0});
                for (int i = 1; i < 8; ++i) ASSERT_EQ(entry.bitboards[i], 0u);
                for (int16_t value : entry.acc) ASSERT_EQ(value, 0);
            }
}

}  // namespace

TEST(BoardMemory, TableSizeIsHashRoundedDownToAPowerOfTwo) {
    const struct {
        int hash_mb;
        uint64_t slots;
    } cases[] = {{1, 65536}, {2, 131072}, {3, 131072}, {0, 65536}};
    for (const auto& c : cases) {
        MemoryScope scope(c.hash_mb, 1);
        init_search_memory(&scope.large_page_size);
        ASSERT_TRUE(search_memory_exists());
        EXPECT_EQ(tt_mask, c.slots - 1) << c.hash_mb;
        EXPECT_EQ(reinterpret_cast<char*>(thread_data), reinterpret_cast<char*>(tt + c.slots));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(tt) % kBlockAlignment, 0u);
        EXPECT_EQ(thread_count, 1);
        EXPECT_EQ(tt_age, 0);
    }
    EXPECT_FALSE(search_memory_exists());
}

// Three threads over 65536 slots (one left over for record 0): dirty a block, then ask for
// a block for the same options again (cleared in place) and find everything cleared, with
// no position left.
TEST(BoardMemory, ClearingThreadsClearTheirShares) {
    MemoryScope scope(1, 3);
    init_search_memory(&scope.large_page_size);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(thread_count, 3);
        for (uint64_t slot = 0; slot <= tt_mask; ++slot) ASSERT_EQ(tt[slot].key_xor_data | tt[slot].data, 0u) << slot;
        for (int i = 0; i < thread_count; ++i) expect_cleared(thread_data[i]);
        std::memset(static_cast<void*>(tt), 0xA5, (tt_mask + 1) * sizeof(TTEntry) + 3 * sizeof(ThreadData));
        tt_age = 7;
        thread_data[0].board.current_pos = thread_data[0].board.position_stack;
        init_search_memory(&scope.large_page_size);
        EXPECT_EQ(tt_age, 0);
        EXPECT_EQ(thread_data[0].board.current_pos, nullptr);
    }
}

// A block is kept only for the option values it was made for: each change below gives a block
// of the new shape, and asking again for the same values keeps the block where it is.
TEST(BoardMemory, ChangedOptionsMakeANewBlockSameOnesKeepIt) {
    MemoryScope scope(1, 1);
    const struct {
        int hash_mb;
        int threads;
        uint64_t slots;
    } steps[] = {{1, 1, 65536}, {2, 1, 131072}, {2, 3, 131072}, {1, 2, 65536}};
    for (const auto& step : steps) {
        options.hash_mb = step.hash_mb;
        options.threads = step.threads;
        init_search_memory(&scope.large_page_size);
        EXPECT_EQ(tt_mask, step.slots - 1) << step.hash_mb;
        EXPECT_EQ(thread_count, step.threads);
        EXPECT_EQ(reinterpret_cast<char*>(thread_data), reinterpret_cast<char*>(tt + step.slots));
        const TTEntry* block = tt;
        init_search_memory(&scope.large_page_size);
        EXPECT_EQ(tt, block) << "same values, same block";
        EXPECT_EQ(thread_count, step.threads);
    }
}

// Before a search: a block that fits the options is left as it is, table entries and all; one
// that no longer fits is made anew, and thread 0's game positions and moves come along into it.
TEST(BoardMemory, UpdateRemakesOnlyAStaleBlockAndKeepsThePosition) {
    board_thread();  // the board tables
    MemoryScope scope(1, 1);
    update_search_memory(&scope.large_page_size);
    ASSERT_TRUE(search_memory_fits_options());
    ASSERT_NE(set_position(&thread_data[0].board, kStartFen, "e2e4 g8f6 g1f3 f6g8", false), kPositionRefused);
    const Board before = thread_data[0].board;
    const ptrdiff_t current = thread_data[0].board.current_pos - thread_data[0].board.position_stack;
    ASSERT_GT(current, 0);
    tt[5].data = 42;

    update_search_memory(&scope.large_page_size);
    EXPECT_EQ(tt[5].data, 42u) << "a block that fits is not cleared";

    options.threads = 3;
    EXPECT_FALSE(search_memory_fits_options());
    update_search_memory(&scope.large_page_size);
    ASSERT_TRUE(search_memory_fits_options());
    EXPECT_EQ(thread_count, 3);
    EXPECT_EQ(tt[5].data, 0u) << "a new block is a cleared one";
    const Board& after = thread_data[0].board;
    ASSERT_EQ(after.current_pos - after.position_stack, current);
    EXPECT_EQ(std::memcmp(after.position_stack, before.position_stack, size_t(current + 1) * sizeof(Position)), 0);
    EXPECT_EQ(after.move_stack[0], before.move_stack[0]);
    EXPECT_EQ(after.move_stack[1], before.move_stack[1]);

    // No position stays no position: "go" then sets the start position.
    thread_data[0].board.current_pos = nullptr;
    options.hash_mb = 2;
    update_search_memory(&scope.large_page_size);
    EXPECT_EQ(tt_mask, 131072u - 1);
    EXPECT_EQ(thread_data[0].board.current_pos, nullptr);
}

#if defined(__linux__)
namespace {

// Whether every mapping of /proc/self/smaps that overlaps [begin, end) carries the huge-page
// advice ("hg" among its VmFlags), and at least one does.
bool advised_for_huge_pages(uintptr_t begin, uintptr_t end) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (!smaps) return false;
    char line[512];
    bool overlaps = false;
    int advised = 0, seen = 0;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long low = 0, high = 0;
        if (std::sscanf(line, "%lx-%lx ", &low, &high) == 2) {
            overlaps = low < end && begin < high;
            seen += overlaps;
        } else if (overlaps && std::strncmp(line, "VmFlags:", 8) == 0) {
            advised += std::string(line).find(" hg") != std::string::npos;
        }
    }
    std::fclose(smaps);
    return seen > 0 && advised == seen;
}

}  // namespace

// The whole block, thread records and all, lies in whole 2 MiB pages advised for transparent
// huge pages. Skipped where advice leaves no trace (no THP in the kernel, or under qemu).
TEST(BoardMemory, BlockIsAdvisedForTransparentHugePages) {
    void* probe = mmap(nullptr, kBlockAlignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const auto probe_start = reinterpret_cast<uintptr_t>(probe);
    const bool shows_advice = madvise(probe, kBlockAlignment, MADV_HUGEPAGE) == 0 &&
                              advised_for_huge_pages(probe_start, probe_start + kBlockAlignment);
    munmap(probe, kBlockAlignment);
    if (!shows_advice) GTEST_SKIP() << "huge-page advice does not show in /proc/self/smaps here";

    MemoryScope scope(3, 3);
    init_search_memory(&scope.large_page_size);
    const auto start = reinterpret_cast<uintptr_t>(tt);
    const auto end = reinterpret_cast<uintptr_t>(thread_data + thread_count);
    const uintptr_t whole_pages_end = (end + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    EXPECT_EQ(start % kBlockAlignment, 0u);
    EXPECT_TRUE(advised_for_huge_pages(start, whole_pages_end));
}
#endif
