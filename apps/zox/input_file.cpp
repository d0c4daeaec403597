/*
 * Both entry points go through open_regular, which hands back an open descriptor and the size, or
 * -1 and a reason; from then on the caller owns the descriptor and closes it on success and
 * failure alike. read_input_file compares the size with the bound before it allocates, then
 * gathers the bytes over as many reads as it takes. is_readable_file stops once the open has
 * succeeded.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A descriptor of the regular file, blocking reads again; -1 with why.
int open_regular(const std::string& path, uint64_t* size, std::string& why) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that fstat below gets to
    // see what it is.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = errno == EISDIR ? "not a regular file" : std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = uint64_t(st.st_size);
    return fd;
}

}  // namespace

bool read_input_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& bytes, std::string& why) {
    bytes.clear();
    uint64_t size = 0;
    const int fd = open_regular(path, &size, why);
    if (fd < 0) return false;
    if (size > max_bytes) {
        why = "larger than " + std::to_string(max_bytes >> 20) + " MB";
        close(fd);
        return false;
    }
    bytes.resize(size_t(size));
    size_t got = 0;
    // A read may return less than was asked for; got marks where the next part goes.
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;  // it shrank meanwhile: what there is
        got += size_t(n);
    }
    bytes.resize(got);
    close(fd);
    return true;
}

bool is_readable_file(const std::string& path, std::string& why) {
    uint64_t size = 0;
    const int fd = open_regular(path, &size, why);
    if (fd < 0) return false;
    close(fd);
    return true;
}
