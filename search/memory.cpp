// The search memory block.
#include "search/memory.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/options.h"
#include "common/output.h"
#include "search/search_thread.h"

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

// A clearing thread only calls memset. A small stack keeps the stacks that the thread library
// keeps for reuse after the clear from taking the search threads' address space.
constexpr size_t clearing_stack_size = size_t(256) << 10;
// Address space kept free beside the search threads' stacks for what else a search maps: their
// guard pages and thread-local memory, the thread library's cache of old stacks, table files.
constexpr uint64_t search_address_margin = uint64_t(64) << 20;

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

uint64_t block_size(uint64_t slots, int32_t threads) {
    return slots * sizeof(TTEntry) + static_cast<uint64_t>(threads) * sizeof(ThreadData);
}

// A block of size bytes for `threads` search threads, or null when it cannot be had. A block
// beyond the machine's physical memory counts as not had: overcommitting systems may grant it,
// but its clearing could never touch it whole, and the system would end the process. A block
// that leaves no address space for the search threads' stacks counts as not had either: without
// them no search could start.
void* try_block(uint64_t size, int32_t threads, uint64_t* large_page_size) {
    if (size > physical_memory_bytes()) return nullptr;
    void* block = options.large_pages ? alloc_large_pages(size, large_page_size) : nullptr;
    if (!block) {
        *large_page_size = 0;
        block = aligned_block(size);
    }
    const uint64_t stacks = static_cast<uint64_t>(threads) * search_thread_stack_size + search_address_margin;
    if (block && !address_space_left(stacks)) {
        if (*large_page_size) free_large_pages(block, *large_page_size);
        else free_aligned_block(block);
        *large_page_size = 0;
        return nullptr;
    }
    if (block && *large_page_size) print_line("Allocated large pages\n");
    return block;
}

// The shortfalls said since the last allocation: each is said once.
int32_t threads_said[2];

// A new block for the options, uncleared. The table's slots are a power of two, halved until
// a block can be had; below the smallest table the threads are halved, and the table tried
// again from the size asked for. Says what could not be had; exits when not even one thread
// with the smallest table can be had.
void allocate_block(uint64_t* large_page_size) {
    *large_page_size = 0;
    // Values below 1 give no usable block.
    const int32_t asked_threads = options.threads < 1 ? 1 : options.threads;
    const int asked_hash = options.hash_mb < 1 ? 1 : options.hash_mb;

    void* block = nullptr;
    uint64_t slots = 0;
    int32_t threads = asked_threads;
    for (;;) {
        for (int hash = asked_hash; hash > 0 && !block; hash >>= 1) {
            slots = kSlotsPerMiB << floor_log2(hash);
            block = try_block(block_size(slots, threads), threads, large_page_size);
        }
        if (block || threads == 1) break;
        threads /= 2;
    }
    if (!block) {
        print_line("Memory allocation error\n");
        std::exit(1);
    }

    char text[128];
    const uint64_t table_mb = slots / kSlotsPerMiB;
    if (table_mb < (uint64_t{1} << floor_log2(asked_hash))) {
        std::snprintf(text, sizeof text, "info string Hash %d MB could not be had: using %llu MB\n", asked_hash,
                      static_cast<unsigned long long>(table_mb));
        print_line(text);
    }
    if (threads < asked_threads) {
        std::snprintf(text, sizeof text, "info string Threads %d could not be had: using %d\n", asked_threads,
                      threads);
        print_line(text);
    }
    threads_said[0] = threads_said[1] = 0;

    thread_count = threads;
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
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, clearing_stack_size);
    for (int i = 1; i < thread_count; ++i) {
        thread_data[i].nodes = slots;
        started[i] = pthread_create(&thread_data[i].thread_handle, &attributes, clear_worker, &thread_data[i]) == 0;
        if (!started[i]) clear_record(&thread_data[i]);  // no thread: clear it here
    }
    pthread_attr_destroy(&attributes);
    thread_data[0].nodes = slots;
    clear_record(&thread_data[0]);
    int32_t clearing = 1;
    for (int i = 1; i < thread_count; ++i) {
        if (!started[i]) continue;
        pthread_join(thread_data[i].thread_handle, nullptr);
        clearing++;
    }
    report_threads_started(ThreadUse::clearing, clearing);
}

}  // namespace

void report_threads_started(ThreadUse use, int32_t started) {
    int32_t& said = threads_said[static_cast<int>(use)];
    if (started >= thread_count || started == said) return;
    said = started;
    char text[128];
    std::snprintf(text, sizeof text, "info string Threads %d could not be had: %s with %d\n", block_request.threads,
                  use == ThreadUse::clearing ? "clearing" : "searching", started);
    print_line(text);
}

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
