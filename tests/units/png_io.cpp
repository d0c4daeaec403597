/*
 * Saves and loads 8-bit RGBA pixels through libpng, flipping the row order both ways so that a
 * written image reads back in the same layout.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

bool write_png(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    // libpng gets only a pointer, so the size must match exactly: 8 x 8 needs 256 bytes.
    if (w <= 0 || h <= 0 || rgba.size() != size_t(w) * size_t(h) * 4) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    // A negative row stride walks the rows from the last one: bottom-up data.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -w * 4, nullptr) != 0;
}

// On failure *w and *h keep their values, but *rgba may already be resized.
bool read_png(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must follow the begin call, which sets the file's own format, and precede PNG_IMAGE_SIZE,
    // which depends on it.
    image.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    const int stride = int(image.width) * 4;
    if (!png_image_finish_read(&image, nullptr, rgba->data(), -stride, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *w = int(image.width);
    *h = int(image.height);
    return true;
}
