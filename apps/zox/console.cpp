#include "console.h"

#include <zox/foundation.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

std::string start_dir;

void vprint(const char* prefix, const char* fmt, va_list args) {
    std::fflush(stdout);  // keep the library's own lines in order with ours
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
}

}  // namespace

void progress(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint("zox: ", fmt, args);
    va_end(args);
}

void warning(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprint("zox: warning: ", fmt, args);
    va_end(args);
}

void remember_start_dir() {
    char buf[4096];
    start_dir = getcwd(buf, sizeof buf) ? buf : ".";
}

std::string start_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return (start_dir.empty() ? std::string(".") : start_dir) + "/" + name;
}
