// Huge-page mapping of the search memory block (Linux). The Windows form is in
// platform/windows/large_pages.cpp.
#include <cstdio>
#include <cstring>

#include "search/memory.h"

#if defined(__linux__)
#include <sys/mman.h>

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

#endif
