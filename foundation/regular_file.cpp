/*
 * Opens a path first and judges it afterwards: fstat looks at the open descriptor, so the file
 * checked is the one later read. fopen_regular wraps the descriptor from open_regular in a stream.
 */
#include "foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zox_files {

int open_regular(const char* path, bool* not_regular) {
    if (not_regular) *not_regular = false;
    if (!path) return -1;
    int fd;
    do fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (not_regular && errno == EISDIR) *not_regular = true;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (not_regular) *not_regular = true;
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    // O_NONBLOCK served only the open; the other status flags are kept.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* fopen_regular(const char* path, bool* not_regular) {
    const int fd = open_regular(path, not_regular);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    // A failed fdopen leaves the descriptor open; after success fclose closes it.
    if (!f) close(fd);
    return f;
}

}  // namespace zox_files
