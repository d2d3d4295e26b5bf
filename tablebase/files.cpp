// Table file access: the compiled-in set served from the executable's read-only data, and
// files in the SyzygyPath directories opened and mapped read-only (the POSIX form here, the
// Windows form in platform/windows/tablebase_files.cpp).
#include "tablebase/files.h"

#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/regular_file.h"
#include "data/embedded.h"

const char* const tb_suffixes[2] = {".rtbw", ".rtbz"};
bool tb_compiled_in_served = true;

namespace {

// The compiled-in files in byte order of their names, as the build places them.
constexpr const char* embedded_names[embedded_tb_file_count] = {
    "KBBvK.rtbw", "KBBvK.rtbz", "KBNvK.rtbw", "KBNvK.rtbz", "KBPvK.rtbw", "KBPvK.rtbz", "KBvK.rtbw",
    "KBvK.rtbz",  "KBvKB.rtbw", "KBvKB.rtbz", "KBvKN.rtbw", "KBvKN.rtbz", "KBvKP.rtbw", "KBvKP.rtbz",
    "KNNvK.rtbw", "KNNvK.rtbz", "KNPvK.rtbw", "KNPvK.rtbz", "KNvK.rtbw",  "KNvK.rtbz",  "KNvKN.rtbw",
    "KNvKN.rtbz", "KNvKP.rtbw", "KNvKP.rtbz", "KPPvK.rtbw", "KPPvK.rtbz", "KPvK.rtbw",  "KPvK.rtbz",
    "KPvKP.rtbw", "KPvKP.rtbz", "KQBvK.rtbw", "KQBvK.rtbz", "KQNvK.rtbw", "KQNvK.rtbz", "KQPvK.rtbw",
    "KQPvK.rtbz", "KQQvK.rtbw", "KQQvK.rtbz", "KQRvK.rtbw", "KQRvK.rtbz", "KQvK.rtbw",  "KQvK.rtbz",
    "KQvKB.rtbw", "KQvKB.rtbz", "KQvKN.rtbw", "KQvKN.rtbz", "KQvKP.rtbw", "KQvKP.rtbz", "KQvKQ.rtbw",
    "KQvKQ.rtbz", "KQvKR.rtbw", "KQvKR.rtbz", "KRBvK.rtbw", "KRBvK.rtbz", "KRNvK.rtbw", "KRNvK.rtbz",
    "KRPvK.rtbw", "KRPvK.rtbz", "KRRvK.rtbw", "KRRvK.rtbz", "KRvK.rtbw",  "KRvK.rtbz",  "KRvKB.rtbw",
    "KRvKB.rtbz", "KRvKN.rtbw", "KRvKN.rtbz", "KRvKP.rtbw", "KRvKP.rtbz", "KRvKR.rtbw", "KRvKR.rtbz"};

// Four men and the v make five characters, as in KQvKR; a fifth man makes six, as in KQRvKR.
constexpr size_t compiled_in_name_length = 5;

bool inside_compiled_in(const uint8_t* bytes) {
    return bytes >= kastelo_tb_region_begin && bytes < kastelo_tb_region_end;
}

const uint8_t* compiled_in_file(TbEntry* entry, int type, const char* name) {
    char file_name[32];
    std::snprintf(file_name, sizeof file_name, "%s%s", name, tb_suffixes[type]);
    entry->mapping[type] = 0;
    const uint64_t region_size = uint64_t(kastelo_tb_region_end - kastelo_tb_region_begin);
    for (int i = 0; i < embedded_tb_file_count; i++) {
        if (std::strcmp(embedded_names[i], file_name) != 0) continue;
        const uint64_t end = i + 1 < embedded_tb_file_count ? kastelo_tb_file_offsets[i + 1] : region_size;
        entry->length[type] = end - kastelo_tb_file_offsets[i];
        return kastelo_tb_region_begin + kastelo_tb_file_offsets[i];
    }
    return nullptr;
}

#ifndef _WIN32
// What the directories hold under one file name: the first regular file, in list order, opened
// without waiting (fd -1 when there is none), and whether some directory holds a FIFO, a device
// or a directory of that name instead, which is never read.
struct FoundFile {
    int fd;
    bool other_kind;
};

FoundFile tb_open_file(const char* name, const char* suffix) {
    FoundFile found{-1, false};
    for (int i = 0; i < tb_dir_count; i++) {
        char path[kTbPathBufferSize];
        if (!tb_join_path(path, i, name, suffix)) continue;
        const int fd = open_without_waiting(path);
        if (fd == -1) continue;
        if (is_regular_file(fd)) {
            found.fd = fd;
            return found;
        }
        close(fd);
        found.other_kind = true;
    }
    return found;
}
#endif

}  // namespace

bool tb_join_path(char (&path)[kTbPathBufferSize], int dir, const char* name, const char* suffix) {
    // The two ones are the slash and the terminating zero. KQRvKR.rtbw needs 13 bytes besides the
    // directory, so a directory of 243 characters just fits. Without the test below, snprintf
    // would cut the path short and a different file could be opened.
    const size_t needed = std::strlen(tb_dirs[dir]) + 1 + std::strlen(name) + std::strlen(suffix) + 1;
    if (needed > sizeof path) return false;
    std::snprintf(path, sizeof path, "%s/%s%s", tb_dirs[dir], name, suffix);
    return true;
}

bool tb_file_exists(const char* name, const char* suffix) {
    if (tb_compiled_in_served && std::strlen(name) <= compiled_in_name_length) return true;
    return tb_directory_file_exists(name, suffix);
}

const uint8_t* tb_map_file(TbEntry* entry, int type, const char* name) {
    if (tb_compiled_in_served && std::strlen(name) <= compiled_in_name_length) return compiled_in_file(entry, type, name);
    return tb_map_directory_file(entry, type, name);
}

void tb_unmap_file(const uint8_t* bytes, uint64_t mapping) {
    if (!bytes || inside_compiled_in(bytes)) return;
    tb_unmap_directory_file(bytes, mapping);
}

#ifndef _WIN32
bool tb_directory_file_exists(const char* name, const char* suffix) {
    const FoundFile found = tb_open_file(name, suffix);
    if (found.fd != -1) close(found.fd);
    return found.fd != -1 || found.other_kind;
}

// A name that only a FIFO, a device or a directory answers counts as a file that cannot be mapped.
const uint8_t* tb_map_directory_file(TbEntry* entry, int type, const char* name) {
    const FoundFile found = tb_open_file(name, tb_suffixes[type]);
    if (found.fd == -1 && !found.other_kind) return nullptr;
    const int fd = found.fd;
    struct stat info;
    void* bytes = MAP_FAILED;
    if (fd != -1 && fstat(fd, &info) == 0 && info.st_size > 0) {
        entry->mapping[type] = uint64_t(info.st_size);
        entry->length[type] = uint64_t(info.st_size);
        bytes = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (bytes != MAP_FAILED && bytes) madvise(bytes, size_t(info.st_size), MADV_RANDOM);
    }
    if (fd != -1) close(fd);
    if (bytes == MAP_FAILED || !bytes) {
        // One bad file must not end a game: the table counts as missing.
        std::fprintf(stderr, "Could not map %s%s into memory.\n", name, tb_suffixes[type]);
        return nullptr;
    }
    return static_cast<const uint8_t*>(bytes);
}

void tb_unmap_directory_file(const uint8_t* bytes, uint64_t mapping) {
    munmap(const_cast<uint8_t*>(bytes), size_t(mapping));
}
#endif
