// The search memory block: the transposition table followed by one ThreadData
// record per search thread.
#pragma once

#include <cstdint>

#include "search/thread_data.h"

struct TTEntry {
    uint64_t key_xor_data;
    uint64_t data;
};

extern TTEntry* tt;  // block start; null when there is no block
extern uint64_t tt_mask;
extern ThreadData* thread_data;
extern int32_t thread_count;
extern uint32_t tt_age;  // generation in bits 25-31; unsigned so that it wraps

// Leaves a cleared block for the Hash, Threads and LargePages options: the block there is
// kept when it was made for the same three values, else released and a new one allocated.
// Either way the state afterwards is a fresh block's: empty table and thread records, no
// position, tt_age 0. A table or thread count that cannot be had is cut down, and said with
// "info string Hash ... could not be had: using ..." (or Threads); thread_count is then below
// the option. Prints "Memory allocation error" and exits with status 1 when not even one thread
// with the smallest table can be had.
void init_search_memory(uint64_t* large_page_size);

// Brings the block up to the Hash, Threads and LargePages options before a search: makes one
// when there is none, and makes it anew as init_search_memory does when one of the three values
// changed since it was made. Thread 0's position survives the new block, so that a "go" after
// the change searches the position that was set. A block that fits is left as it is.
void update_search_memory(uint64_t* large_page_size);
// A block exists and was made for the current Hash, Threads and LargePages values.
bool search_memory_fits_options();

// Releases the block, if any; large_page_size is the length of its huge-page mapping,
// 0 when it came from the aligned allocator (the quit path).
void release_search_memory(uint64_t large_page_size);
bool search_memory_exists();

// Says with an info string that only `started` of the block's thread_count threads could be
// started for the work named; each such count once, until the next allocation.
enum class ThreadUse { clearing = 0, searching = 1 };
void report_threads_started(ThreadUse use, int32_t started);

// Thread start routine: clears one thread record and its share of the table.
void* clear_worker(void* record);

// Huge-page mapping of at least size bytes; stores the mapped length. Null on failure.
void* alloc_large_pages(uint64_t size, uint64_t* mapped_size);
void free_large_pages(void* block, uint64_t mapped_size);
// The machine's physical memory in bytes; UINT64_MAX when the system does not tell.
uint64_t physical_memory_bytes();
// Whether `bytes` more of address space could still be reserved (room for thread stacks).
bool address_space_left(uint64_t bytes);
