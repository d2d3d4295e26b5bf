// Opening the files a user names without ever waiting: the POSIX form opens non-blocking and
// reads the type from the descriptor, so that nothing can change between the test and the open.
#include "common/regular_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
int open_without_waiting(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

bool is_regular_file(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

std::FILE* open_regular_stream(const char* path) {
    const int fd = open_without_waiting(path);
    if (fd == -1) return nullptr;
    std::FILE* stream = is_regular_file(fd) ? fdopen(fd, "rb") : nullptr;
    if (!stream) close(fd);
    return stream;
}
#else
// Windows has no FIFOs among its files; a name can still reach a device or a pipe ("NUL",
// "\\.\pipe\..."), which GetFileType tells apart from a disk file.
std::FILE* open_regular_stream(const char* path) {
    std::FILE* stream = std::fopen(path, "rb");
    if (!stream) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetFileType(handle) == FILE_TYPE_DISK) return stream;
    std::fclose(stream);
    return nullptr;
}
#endif
