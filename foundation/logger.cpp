#include <zox/foundation.h>

#include "foundation/log_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

zox_log_fn sink_fn = nullptr;
void* sink_user = nullptr;
char last_error[1024] = "";

// A log line: vsnprintf cuts a longer text at size - 1 characters.
void format_line(char* buf, size_t size, const char* fmt, va_list args) { std::vsnprintf(buf, size, fmt, args); }

std::string chomp(const char* s) {
    std::string line(s);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Where a log of the library puts its file: ZOX_LOG_DIR when set, else the
// working folder.
std::string log_path(const char* name) {
    const char* dir = std::getenv("ZOX_LOG_DIR");
    if (!dir || !*dir) return name;
    std::string path(dir);
    if (path.back() != '/') path += '/';
    return path + name;
}

// Opens a log of the library for writing from its start. The file lies in a
// folder the program was merely started in: a link there must not make it
// truncate another file (or create one where a dangling link points), and a
// FIFO or device must not make it block. So only a regular file that is not a
// link is written; anything else turns that log off, said once on standard
// error.
FILE* open_library_log(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    FILE* f = regular && ftruncate(fd, 0) == 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "zox_lib: %s is not a regular file that can be written; that log is off\n", path.c_str());
    }
    return f;
}

}  // namespace

// A log of the library; its file is made at the first line.
zox_logger zox_logger::logger(ZOX_LOG_LIBRARY, "zox_lib_log.txt");

zox_logger::zox_logger() : file(nullptr) {}

zox_logger::zox_logger(const char* path) : file(path ? std::fopen(path, "w") : nullptr) {}

zox_logger::zox_logger(int source, const char* file_name) : file(nullptr), source_(source), pending_(file_name) {}

zox_logger::~zox_logger() { end_logging(); }

void zox_logger::open_pending() {
    if (!file && pending_) file = open_library_log(log_path(pending_));
    pending_ = nullptr;
    if (file && !held_.empty()) std::fputs(held_.c_str(), file);
    std::string().swap(held_);
}

void zox_logger::start_logging(const char* path) {
    end_logging();
    file = path ? std::fopen(path, "w") : nullptr;
}

void zox_logger::end_logging() {
    // Notes held back are lines of this log: they are written first.
    if (!held_.empty()) open_pending();
    pending_ = nullptr;
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

void zox_logger::write(bool failure, const char* fmt, va_list args) {
    if (!fmt) return;
    const bool to_sink = source_ >= 0 && sink_fn;
    if (!file && !pending_ && !to_sink && !(failure && source_ >= 0)) return;
    char buf[1024];
    format_line(buf, sizeof buf, fmt, args);
    if (source_ >= 0 && failure) zox_log::set_last_error(buf);
    if (to_sink) {
        zox_log::to_sink(source_, buf);
        return;
    }
    if (!file && pending_) {
        // Making the file costs more than a small model's whole load: notes (the
        // chunk trace of a load that succeeds) wait in memory until a failure, a
        // good amount of them, or the end of logging.
        if (!failure && held_.size() < MAX_HELD_NOTES) {
            held_ += buf;
            held_ += '\n';
            return;
        }
        open_pending();
    }
    // The line is formatted already: written as it is, not through printf again.
    if (file) {
        std::fputs(buf, file);
        std::fputc('\n', file);
    }
}

void zox_logger::log_msg(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write(true, fmt, args);
    va_end(args);
}

void zox_logger::log_note(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write(false, fmt, args);
    va_end(args);
}

void zox_set_log_sink(zox_log_fn fn, void* user) {
    sink_fn = fn;
    sink_user = fn ? user : nullptr;
}

const char* zox_last_error() { return last_error; }

namespace zox_log {

void set_last_error(const char* line) {
    const std::string s = chomp(line);
    std::snprintf(last_error, sizeof last_error, "%s", s.c_str());
}

bool has_sink() { return sink_fn != nullptr; }

void to_sink(int source, const char* line) {
    if (sink_fn) sink_fn(source, chomp(line).c_str(), sink_user);
}

namespace {

// Progress lines are printed whole, however long (a path may be PATH_MAX long).
// Most fit the buffer on the stack and are formatted once; only a longer one is
// formatted again, into a string of its length.
void progress_line(bool failure, const char* fmt, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[1024];
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    std::string big;
    const char* text = small;
    if (n < 0) {
        text = "";
    } else if (size_t(n) >= sizeof small) {
        big.resize(size_t(n));
        std::vsnprintf(&big[0], big.size() + 1, fmt, again);
        text = big.c_str();
    }
    va_end(again);
    if (failure) set_last_error(text);
    if (sink_fn)
        to_sink(ZOX_LOG_PROGRESS, text);
    else
        std::fputs(text, stdout);
}

}  // namespace

void progress(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    progress_line(false, fmt, args);
    va_end(args);
}

void progress_failure(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    progress_line(true, fmt, args);
    va_end(args);
}

}  // namespace zox_log
