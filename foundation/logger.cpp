#include <zox/foundation.h>

#include <cstdarg>
#include <cstdio>

// Opened while the library is loaded, before any caller code runs.
zox_logger zox_logger::logger("zox_lib_log.txt");

zox_logger::zox_logger() : file(nullptr) {}

zox_logger::zox_logger(const char* path) : file(path ? std::fopen(path, "w") : nullptr) {}

zox_logger::~zox_logger() { end_logging(); }

void zox_logger::start_logging(const char* path) {
    end_logging();
    file = path ? std::fopen(path, "w") : nullptr;
}

void zox_logger::end_logging() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
}

void zox_logger::log_msg(const char* fmt, ...) {
    if (!file || !fmt) return;
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts a longer text at 1023 characters.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    std::fprintf(file, "%s\n", buf);
}
