// PNG frames through libpng.
#ifndef ZOX_APPS_PNG_FILE_H
#define ZOX_APPS_PNG_FILE_H

#include <cstdint>
#include <string>

// Writes width x height RGBA pixels, bottom row first as glReadPixels gives
// them, as an 8-bit RGB PNG (top row first, as viewers show it). False with
// the reason in error.
bool write_png(const std::string& path, int width, int height, const uint8_t* rgba, std::string& error);

#endif
