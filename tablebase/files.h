// Bytes of a table file: the compiled-in three- and four-man set, or a file found in the
// SyzygyPath directories and mapped read-only.
#pragma once

#include <cstdint>

#include "tablebase/registry.h"

extern const char* const tb_suffixes[2];  // by table type: 0 WDL, 1 DTZ

// Longest directory name that still fits the path buffer with "/", a table name and a suffix.
constexpr int kTbPathBufferSize = 256;

// True (the default) when names of at most 5 characters are served from the compiled-in set.
// The damage tests clear it so that every name is looked up in the directories, and damaged
// copies of the three- and four-man files can be read from a folder.
extern bool tb_compiled_in_served;

// True when the file exists: always for names of at most 5 characters (compiled in),
// otherwise when some directory holds it. Reads nothing.
bool tb_file_exists(const char* name, const char* suffix);

// The file image of one table: sets entry->mapping[type] and entry->length[type]. Null when
// no such file exists, or when a file exists but cannot be mapped (the message is printed and
// the table counts as missing).
const uint8_t* tb_map_file(TbEntry* entry, int type, const char* name);

// Releases an image from tb_map_file; nothing happens for compiled-in data.
void tb_unmap_file(const uint8_t* bytes, uint64_t mapping);

// Joins directory number `dir`, "/", the name and the suffix into path; false when the
// joined path does not fit.
bool tb_join_path(char (&path)[kTbPathBufferSize], int dir, const char* name, const char* suffix);

// The system's side of directory tables: the POSIX form in tablebase/files.cpp, the Windows
// form in platform/windows/tablebase_files.cpp. The first directory that holds the file wins.
bool tb_directory_file_exists(const char* name, const char* suffix);
// Maps the file and sets entry->mapping[type] and entry->length[type]; null when no directory
// holds it, or when it cannot be mapped (the message is printed).
const uint8_t* tb_map_directory_file(TbEntry* entry, int type, const char* name);
void tb_unmap_directory_file(const uint8_t* bytes, uint64_t mapping);
