// Tablebase files on Windows: opened, measured and mapped read-only through the Windows file
// and file-mapping functions. A loaded table keeps its view and its mapping object (held in
// the entry's mapping field); the file handle is closed as soon as the view exists.
#include <windows.h>

#include <cstdio>

#include "tablebase/files.h"

namespace {

// Opens the file in the first directory that holds it, sharing it for reading only: a file
// that another process holds open for writing counts as absent. INVALID_HANDLE_VALUE when no
// directory gives a handle.
HANDLE tb_open_file(const char* name, const char* suffix) {
    for (int i = 0; i < tb_dir_count; i++) {
        char path[kTbPathBufferSize];
        if (!tb_join_path(path, i, name, suffix)) continue;
        const HANDLE file =
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool tb_directory_file_exists(const char* name, const char* suffix) {
    const HANDLE file = tb_open_file(name, suffix);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

const uint8_t* tb_map_directory_file(TbEntry* entry, int type, const char* name) {
    const HANDLE file = tb_open_file(name, tb_suffixes[type]);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const uint64_t length = uint64_t(high) << 32 | low;
    // A file of length 0 gets no mapping object: the system refuses to map it.
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, high, low, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    CloseHandle(file);
    if (!view) {
        if (mapping) CloseHandle(mapping);
        // One bad file must not end a game: the table counts as missing.
        std::fprintf(stderr, "Could not map %s%s into memory.\n", name, tb_suffixes[type]);
        return nullptr;
    }
    entry->mapping[type] = reinterpret_cast<uint64_t>(mapping);
    entry->length[type] = length;
    return static_cast<const uint8_t*>(view);
}

void tb_unmap_directory_file(const uint8_t* bytes, uint64_t mapping) {
    UnmapViewOfFile(bytes);
    CloseHandle(reinterpret_cast<HANDLE>(mapping));
}
