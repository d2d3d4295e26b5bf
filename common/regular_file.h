// Opening the files a user names (tablebase files, the opening book) without ever waiting.
// A name may point at a FIFO, a device or a directory: a plain open of a FIFO blocks until a
// writer comes, which would stop the command loop or the search for good. These opens never
// wait, and only a regular file is read.
#pragma once

#include <cstdio>

#ifndef _WIN32
// A read-only descriptor for the path, opened without waiting; -1 when it cannot be opened.
// The descriptor may name something other than a regular file: test it with is_regular_file.
int open_without_waiting(const char* path);

// True when the descriptor is a regular file; it is then made blocking again, as file reads expect.
bool is_regular_file(int fd);
#endif

// The path as a binary stream for reading; null when it cannot be opened or is not a regular file.
std::FILE* open_regular_stream(const char* path);
