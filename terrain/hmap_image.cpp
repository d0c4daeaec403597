#include "terrain/hmap_image.h"

#include <zox/foundation.h>
#include <zox/textures.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

hmap_image::hmap_image(int32_t w, int32_t h, const uint8_t* source)
    : width(w), height(h), pixels(nullptr) {
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    pixels = new (std::nothrow) uint8_t[bytes];
    if (pixels && source) std::memcpy(pixels, source, bytes);
}

hmap_image::~hmap_image() { delete[] pixels; }

hmap_image* hmap_image::flipped(int32_t width, int32_t height, const uint8_t* source) {
    hmap_image* out = new (std::nothrow) hmap_image(width, height, nullptr);
    if (!out) return nullptr;
    if (!out->pixels || !source) {
        delete out;
        return nullptr;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(out->pixels + r * row, source + static_cast<size_t>(height - 1 - r) * row, row);
    return out;
}

hmap_image* load_hmap_image(const char* dir, const char* name) {
    char path[256];
    const int n = std::snprintf(path, sizeof path, "%s%s", dir ? dir : "", name ? name : "");
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        zox_logger::logger.log_msg("zox_roam::init(): heightmap path longer than 255 characters");
        return nullptr;
    }
    int w = 0, h = 0;
    unsigned char* rgba = load_tga(path, 4, &w, &h);
    if (!rgba) {
        zox_logger::logger.log_msg("TGA Error: %s (%s)\n", tga_error_text(tga_last_error), path);
        return nullptr;
    }
    // The reader delivers the bottom row first; the grid wants the top row
    // first. The rows are flipped straight out of the reader's buffer: a copy of
    // it in between would hold a third picture of up to a gigabyte.
    hmap_image* image = hmap_image::flipped(w, h, rgba);
    std::free(rgba);
    if (!image) zox_logger::logger.log_msg("zox_roam::init(): allocate _u8[] failed");
    return image;
}
