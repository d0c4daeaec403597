/*
 * Turns a TGA file into pixels in a single buffer: load_hmap_image joins the path and has the file
 * decoded, then the constructor flips that buffer and keeps it until the destructor frees it.
 */
#include "terrain/hmap_image.h"

#include <zox/foundation.h>
#include <zox/textures.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

hmap_image::hmap_image(int32_t w, int32_t h, uint8_t* source) : width(w), height(h), pixels(source) {
    // The reader delivers the bottom row first; the grid wants the top row
    // first. Swapped in place: a second picture of up to a gigabyte would double
    // what a heightmap costs.
    const size_t row = static_cast<size_t>(w) * 4;
    uint8_t tmp[4096];
    // With h = 5, rows 0 and 4 and rows 1 and 3 trade places; row 2 stays.
    for (int32_t r = 0; r < h / 2; ++r) {
        uint8_t* a = pixels + static_cast<size_t>(r) * row;
        uint8_t* b = pixels + static_cast<size_t>(h - 1 - r) * row;
        for (size_t done = 0; done < row; done += sizeof tmp) {
            // The last piece may be shorter: 1500 pixels are 6000 bytes, moved as 4096 and 1904.
            const size_t n = row - done < sizeof tmp ? row - done : sizeof tmp;
            std::memcpy(tmp, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, tmp, n);
        }
    }
}

hmap_image::~hmap_image() { std::free(pixels); }

hmap_image* load_hmap_image(const char* dir, const char* name) {
    char path[256];
    const int n = std::snprintf(path, sizeof path, "%s%s", dir ? dir : "", name ? name : "");
    // snprintf returns the length the whole path needs, so 256 or more means it was cut.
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
    hmap_image* image = new (std::nothrow) hmap_image(w, h, rgba);
    if (!image) {
        // The constructor never ran, so the pixels still belong to this function.
        std::free(rgba);
        zox_logger::logger.log_msg("zox_roam::init(): allocate _u8[] failed");
    }
    return image;
}
