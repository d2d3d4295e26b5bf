// Huge-page mapping of the search memory block, and what the system can give (Linux). The
// Windows form is in platform/windows/large_pages.cpp.
#include <cstdio>
#include <cstring>

#include "search/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uint64_t kDefaultHugePageSize = 2 * 1024 * 1024;

// The system's huge-page size from /proc/meminfo ("Hugepagesize: 2048 kB").
uint64_t huge_page_size() {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return kDefaultHugePageSize;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "Hugepagesize: %llu kB", &kib) == 1) break;
    std::fclose(file);
    return kib ? kib * 1024 : kDefaultHugePageSize;
}

}  // namespace

void* alloc_large_pages(uint64_t size, uint64_t* mapped_size) {
    const uint64_t page = huge_page_size();
    const uint64_t length = (size + page - 1) / page * page;
    void* block =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE | MAP_HUGETLB, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    *mapped_size = length;
    return block;
}

void free_large_pages(void* block, uint64_t mapped_size) { munmap(block, mapped_size); }

uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : UINT64_MAX;
}

// An address space limit (setrlimit) counts every mapping; an inaccessible reserved one costs
// the system no memory.
bool address_space_left(uint64_t bytes) {
    void* probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, bytes);
    return true;
}

#endif
