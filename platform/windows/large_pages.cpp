// Large-page allocation of the search memory block on Windows: the lock-memory privilege is
// asked for at every attempt, then the block is allocated with large pages. Also what the
// system can give: its physical memory and address space.
#include <windows.h>

#include "search/memory.h"

namespace {

// Asks for the lock-memory privilege on the process token. Whether it was granted is not
// examined: without it the large-page allocation fails and the aligned allocator takes over.
void enable_lock_memory_privilege() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

}  // namespace

void* alloc_large_pages(uint64_t size, uint64_t* mapped_size) {
    enable_lock_memory_privilege();
    const uint64_t page = GetLargePageMinimum();
    if (page == 0) return nullptr;  // the system has no large pages
    const uint64_t length = (size + page - 1) / page * page;
    void* block = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
    if (!block) return nullptr;
    *mapped_size = length;
    return block;
}

void free_large_pages(void* block, uint64_t) { VirtualFree(block, 0, MEM_RELEASE); }

uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : UINT64_MAX;
}

bool address_space_left(uint64_t bytes) {
    void* probe = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    if (!probe) return false;
    VirtualFree(probe, 0, MEM_RELEASE);
    return true;
}
