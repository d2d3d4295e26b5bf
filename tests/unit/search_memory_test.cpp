// The search memory block: table size rule, clearing by several threads, empty refresh
// cache entries, and release.
#include <cstring>

#include "common/options.h"
#include "search/memory.h"
#include "tests/unit/board_support.h"

namespace {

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
        EXPECT_EQ(reinterpret_cast<uintptr_t>(tt) % 64, 0u);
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
