/*
 * Turns bottom-up RGBA rows into a packed top-down RGB buffer and hands that to libpng's
 * simplified API in one call.
 */
#include "png_file.h"

#include <png.h>

#include <cstring>

bool write_png(const std::string& path, int width, int height, const uint8_t* rgba, std::string& error) {
    png_image image;
    // The simplified API expects the struct zeroed, with its version set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // Top row first, alpha dropped: frames are opaque.
    const size_t row = size_t(width) * 3;
    std::string rgb(row * size_t(height), '\0');
    for (int y = 0; y < height; ++y) {
        // With a height of 480, y = 0 reads source row 479 and y = 479 reads row 0.
        const uint8_t* src = rgba + size_t(height - 1 - y) * size_t(width) * 4;
        unsigned char* dst = reinterpret_cast<unsigned char*>(&rgb[size_t(y) * row]);
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    // A positive row stride tells libpng that the first row in memory is the top one.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), png_int_32(row), nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}
