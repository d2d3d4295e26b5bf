// The search memory block.
#include "search/memory.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/options.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

TTEntry* tt = nullptr;
uint64_t tt_mask = 0;
ThreadData* thread_data = nullptr;
int32_t thread_count = 0;
uint32_t tt_age = 0;

namespace {

constexpr uint64_t kSlotsPerMiB = 65536;

#if defined(__linux__)
// The block starts on a transparent huge page and fills whole ones, so that all of it can be
// backed by them: far fewer TLB misses on the table's random probes. 2 MiB is the huge page
// over 4 KiB base pages, the same size the network's rows use.
constexpr uint64_t kBlockAlignment = uint64_t{2} << 20;
#else
constexpr uint64_t kBlockAlignment = 64;  // a cache line
#endif

int floor_log2(int value) { return 31 - __builtin_clz(static_cast<unsigned>(value)); }

// An uncleared block of at least size bytes; null on failure.
void* aligned_block(uint64_t size) {
#ifdef _WIN32
    return _aligned_malloc(size, kBlockAlignment);
#else
    // aligned_alloc wants a whole number of alignment units.
    const uint64_t length = (size + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    void* block = std::aligned_alloc(kBlockAlignment, length);
#if defined(__linux__)
    // Before the first touch (the clearing), so that the faults map huge pages. Where the
    // system has them off or refuses, the block keeps small pages and works the same.
    if (block) madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
#endif
}

void free_aligned_block(void* block) {
#ifdef _WIN32
    _aligned_free(block);
#else
    std::free(block);
#endif
}

void clear_record(ThreadData* td) {
    std::memset(td->killers, 0, sizeof td->killers);
    clear_refresh_cache(&td->net);
    // The history tables lie next to each other.
    char* first = reinterpret_cast<char*>(&td->counter_moves);
    char* last = reinterpret_cast<char*>(&td->cont_history_2) + sizeof td->cont_history_2;
    std::memset(first, 0, static_cast<size_t>(last - first));

    const uint64_t slots = static_cast<uint64_t>(td->nodes);
    const uint64_t threads = static_cast<uint64_t>(thread_count);
    const uint64_t index = static_cast<uint64_t>(td - thread_data);
    const uint64_t share = slots / threads;
    const uint64_t remainder = slots % threads;
    const uint64_t begin = index == 0 ? 0 : remainder + index * share;
    const uint64_t end = remainder + (index + 1) * share;
    std::memset(static_cast<void*>(tt + begin), 0, (end - begin) * sizeof(TTEntry));
}

}  // namespace

void* clear_worker(void* record) {
    clear_record(static_cast<ThreadData*>(record));
    return nullptr;
}

void release_search_memory(uint64_t large_page_size) {
    if (!tt) return;
    if (large_page_size)
        free_large_pages(tt, large_page_size);
    else
        free_aligned_block(tt);
    tt = nullptr;
    thread_data = nullptr;
}

bool search_memory_exists() { return tt != nullptr; }

namespace {

// The option values a block was made for. Hash is the value asked for, not the size granted
// after halving, so that asking again for what could not be had keeps the smaller block.
struct BlockRequest {
    int32_t hash_mb;
    int32_t threads;
    uint8_t large_pages;
};

BlockRequest block_request;

BlockRequest current_request() { return {options.hash_mb, options.threads, options.large_pages}; }

bool same_request(const BlockRequest& a, const BlockRequest& b) {
    return a.hash_mb == b.hash_mb && a.threads == b.threads && a.large_pages == b.large_pages;
}

// A new block for the options, uncleared: the table's slots are a power of two, halved until
// the allocation succeeds; exits when not even the smallest block can be had.
void allocate_block(uint64_t* large_page_size) {
    *large_page_size = 0;
    // Values below 1 give no usable block.
    thread_count = options.threads < 1 ? 1 : options.threads;
    int hash = options.hash_mb < 1 ? 1 : options.hash_mb;

    void* block = nullptr;
    uint64_t slots = 0;
    for (; hash > 0 && !block; hash >>= 1) {
        slots = kSlotsPerMiB << floor_log2(hash);
        const uint64_t size = slots * sizeof(TTEntry) + static_cast<uint64_t>(thread_count) * sizeof(ThreadData);
        if (options.large_pages) {
            block = alloc_large_pages(size, large_page_size);
            if (block) {
                std::printf("Allocated large pages\n");
                std::fflush(stdout);
                break;
            }
        }
        block = aligned_block(size);
    }
    if (!block) {
        std::printf("Memory allocation error\n");
        std::fflush(stdout);
        std::exit(1);
    }

    tt = static_cast<TTEntry*>(block);
    tt_mask = slots - 1;
    thread_data = reinterpret_cast<ThreadData*>(tt + slots);
    block_request = current_request();
}

// Each search thread's record and share of the table, cleared by one thread per record: in
// parallel, and on a fresh block each thread touches its own pages first.
void clear_block() {
    const int64_t slots = static_cast<int64_t>(tt_mask + 1);
    thread_data[0].board.current_pos = nullptr;  // a cleared block holds no position
    std::vector<unsigned char> started(static_cast<size_t>(thread_count), 0);
    for (int i = 1; i < thread_count; ++i) {
        thread_data[i].nodes = slots;
        started[i] = pthread_create(&thread_data[i].thread_handle, nullptr, clear_worker, &thread_data[i]) == 0;
        if (!started[i]) clear_record(&thread_data[i]);  // no thread: clear it here
    }
    thread_data[0].nodes = slots;
    clear_record(&thread_data[0]);
    for (int i = 1; i < thread_count; ++i)
        if (started[i]) pthread_join(thread_data[i].thread_handle, nullptr);
}

}  // namespace

void init_search_memory(uint64_t* large_page_size) {
    tt_age = 0;
    // Mapping fresh memory costs far more than clearing it: a block made for the same option
    // values is kept and cleared in place.
    if (!tt || !same_request(current_request(), block_request)) {
        release_search_memory(*large_page_size);
        allocate_block(large_page_size);
    }
    clear_block();
}

bool search_memory_fits_options() { return tt && same_request(current_request(), block_request); }

void update_search_memory(uint64_t* large_page_size) {
    if (search_memory_fits_options()) return;
    if (!tt || !thread_data[0].board.current_pos) {
        init_search_memory(large_page_size);
        return;
    }
    // The position stack holds a pointer into itself: kept by offset. Static: it is large.
    static Board kept;
    const ptrdiff_t current = thread_data[0].board.current_pos - thread_data[0].board.position_stack;
    kept = thread_data[0].board;
    init_search_memory(large_page_size);
    thread_data[0].board = kept;
    thread_data[0].board.current_pos = thread_data[0].board.position_stack + current;
}
