// Golden images of the unit tests, as RGBA PNG files (libpng's simplified API).
#ifndef ZOX_TEST_UNITS_PNG_IO_H
#define ZOX_TEST_UNITS_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

// Pixels are RGBA, bottom row first (as glReadPixels gives them); the file
// stores them top row first, as image viewers show them.
bool write_png(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);
bool read_png(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba);

#endif
