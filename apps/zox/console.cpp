#include "console.h"

#include <zox/foundation.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

std::string start_dir;
bool verbose_library = false;
std::vector<std::string> held;  // failure lines of the library not printed yet

void library_line(int source, const char* line, void*) {
    // The library records a failure before it hands the line over, so a line
    // of its logs that is the last failure is one.
    if (source != ZOX_LOG_PROGRESS && std::strcmp(line, zox_last_error()) == 0) {
        held.push_back(line);
    } else if (verbose_library) {
        std::fflush(stdout);
        std::fprintf(stderr, "zox: library: %s\n", line);
    }
}

// Held lines go out before the program's own, except those `message` quotes.
void release_held(const char* message) {
    std::vector<std::string> lines;
    lines.swap(held);
    for (const std::string& l : lines)
        if (!message || !std::strstr(message, l.c_str())) {
            std::fflush(stdout);
            std::fprintf(stderr, "zox: warning: %s\n", l.c_str());
        }
}

void vprint(const char* prefix, const char* fmt, va_list args, bool error) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    release_held(error ? text.c_str() : nullptr);
    std::fflush(stdout);  // keep the order of lines on a shared terminal
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

}  // namespace

void take_library_lines(bool verbose) {
    verbose_library = verbose;
    zox_set_log_sink(library_line, nullptr);
}

void progress(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint("zox: ", fmt, args, false);
    va_end(args);
}

void warning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint("zox: warning: ", fmt, args, false);
    va_end(args);
}

void error_line(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint("zox: ", fmt, args, true);
    va_end(args);
}

void flush_library_lines() { release_held(nullptr); }

void remember_start_dir() {
    char buf[4096];
    start_dir = getcwd(buf, sizeof buf) ? buf : ".";
}

std::string start_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return (start_dir.empty() ? std::string(".") : start_dir) + "/" + name;
}
