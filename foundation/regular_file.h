// Internal to the library: opening outside files. A reader opens only regular
// files, and never blocks while opening: a FIFO would hang the open (or the
// first read), a device such as /dev/zero would feed it without end, and a
// folder is no file at all.
#ifndef ZOX_FOUNDATION_REGULAR_FILE_H
#define ZOX_FOUNDATION_REGULAR_FILE_H

#include <cstdio>

namespace zox_files {

// A descriptor of the regular file at path, opened for reading (blocking reads
// again, close-on-exec), or -1: *not_regular (when given) is then true when
// something was there but not a regular file.
int open_regular(const char* path, bool* not_regular = nullptr);

// The same as a C stream opened "rb", or null.
std::FILE* fopen_regular(const char* path, bool* not_regular = nullptr);

}  // namespace zox_files

#endif
