// Tablebase files on Windows: opened, measured and mapped read-only through the Windows file
// and file-mapping functions. A loaded table keeps its view and its mapping object (held in
// the entry's mapping field); the file handle is closed as soon as the view exists.
#include <windows.h>

#include <cstdio>

#include "tablebase/files.h"

namespace {

// What the directories hold under one file name: the first disk file, in list order, opened
// sharing it for reading only, so that a file another process holds open for writing counts as
// absent (INVALID_HANDLE_VALUE when there is none); and whether some directory answers the name
// with a directory, a device or a pipe instead, which is never read.
struct FoundFile {
    HANDLE file;
    bool other_kind;
};

FoundFile tb_open_file(const char* name, const char* suffix) {
    FoundFile found{INVALID_HANDLE_VALUE, false};
    for (int i = 0; i < tb_dir_count; i++) {
        char path[kTbPathBufferSize];
        if (!tb_join_path(path, i, name, suffix)) continue;
        const HANDLE file =
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // A directory opens only with backup semantics: told apart by its attributes.
            const DWORD attributes = GetFileAttributesA(path);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) found.other_kind = true;
            continue;
        }
        if (GetFileType(file) == FILE_TYPE_DISK) {
            found.file = file;
            return found;
        }
        CloseHandle(file);
        found.other_kind = true;
    }
    return found;
}

}  // namespace

bool tb_directory_file_exists(const char* name, const char* suffix) {
    const FoundFile found = tb_open_file(name, suffix);
    if (found.file != INVALID_HANDLE_VALUE) CloseHandle(found.file);
    return found.file != INVALID_HANDLE_VALUE || found.other_kind;
}

// A name that only a directory, a device or a pipe answers counts as a file that cannot be mapped.
const uint8_t* tb_map_directory_file(TbEntry* entry, int type, const char* name) {
    const FoundFile found = tb_open_file(name, tb_suffixes[type]);
    if (found.file == INVALID_HANDLE_VALUE && !found.other_kind) return nullptr;
    const HANDLE file = found.file;
    const bool opened = file != INVALID_HANDLE_VALUE;
    DWORD high = 0;
    const DWORD low = opened ? GetFileSize(file, &high) : 0;
    const uint64_t length = uint64_t(high) << 32 | low;
    // A file of length 0 gets no mapping object: the system refuses to map it.
    const HANDLE mapping = opened ? CreateFileMappingA(file, nullptr, PAGE_READONLY, high, low, nullptr) : nullptr;
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (opened) CloseHandle(file);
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
