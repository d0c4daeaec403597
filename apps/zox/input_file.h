// The files the zox program reads itself (a 3DS file it inspects, a scene
// file): only regular files, opened without blocking and read up to a bound. A
// FIFO would hang the program, a device feed it without end, and a folder is no
// file.
#ifndef ZOX_APPS_INPUT_FILE_H
#define ZOX_APPS_INPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// What the program reads of a 3DS file itself: no model of one's own is near
// this (a chunk length is 32 bits, and the library reads 3DS files in full).
const uint64_t MAX_MODEL_BYTES = uint64_t(1) << 30;

// The whole of the regular file at path into bytes, when it holds at most
// max_bytes; otherwise false with why saying what it is ("not a regular
// file", "larger than N MB", or the system's reason).
bool read_input_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& bytes, std::string& why);

// Whether path names a regular file that can be opened for reading, without
// blocking; why as above.
bool is_readable_file(const std::string& path, std::string& why);

#endif
