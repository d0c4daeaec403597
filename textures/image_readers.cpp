// BMP, PNG and JPEG through FLTK's image classes, GIF by its header alone, all
// brought to RGBA rows bottom-up.
#include "textures/texture_loader.h"

#include "textures/image_headers.h"

#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_PNG_Image.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Construction from a file under FLTK's size limit, with allocation failures
// caught: FLTK reports them by throwing.
template <class IMAGE>
IMAGE* open_image(const char* path) {
    const size_t old_max = Fl_RGB_Image::max_size();
    Fl_RGB_Image::max_size(size_t(ZOX_IMAGE_MAX_SIDE) * ZOX_IMAGE_MAX_SIDE * 4);
    IMAGE* image = nullptr;
    try {
        image = new IMAGE(path);
    } catch (const std::bad_alloc&) {
        image = nullptr;
    }
    Fl_RGB_Image::max_size(old_max);
    return image;
}

unsigned char* refuse(const char* why) {
    std::printf("%s", why);
    return nullptr;
}

// The one routine behind the FLTK readers; header_ok vets the file first.
template <class IMAGE>
unsigned char* load_rgb_image(const char* path, bool (*header_ok)(const char*), int* width,
                              int* height) {
    if (!path) return refuse("No filename given.\n");
    IMAGE* image = header_ok(path) ? open_image<IMAGE>(path) : nullptr;
    *width = image ? image->w() : 0;
    *height = image ? image->h() : 0;
    if (!image || image->w() <= 0 || image->h() <= 0 || image->count() < 1 || !image->data()[0]) {
        delete image;
        return refuse("Fail to load in image\n");
    }
    if (image->d() != 3) {
        delete image;
        return refuse("The image is not in RGB\n");
    }
    const int w = image->w(), h = image->h();
    const size_t stride = image->ld() ? size_t(image->ld()) : size_t(w) * 3;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(image->data()[0]);
    unsigned char* rgba = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    if (!rgba) {
        delete image;
        return refuse("Fail to load in image\n");
    }
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + stride * y;
        unsigned char* d = rgba + size_t(w) * 4 * y;
        for (int x = 0; x < w; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
    delete image;
    unsigned char* flipped = flip_rgba_rows(h, w, rgba);
    std::free(rgba);
    if (!flipped) return refuse("Fail to load in image\n");
    return flipped;
}

}  // namespace

unsigned char* flip_rgba_rows(int rows, int pixels_per_row, const unsigned char* source) {
    if (!source || rows <= 0 || pixels_per_row <= 0) return nullptr;
    const size_t row_bytes = size_t(pixels_per_row) * 4;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(row_bytes * rows));
    if (!out) return nullptr;
    for (int r = 0; r < rows; ++r)
        std::memcpy(out + row_bytes * r, source + row_bytes * (rows - 1 - r), row_bytes);
    return out;
}

unsigned char* load_bmp_rgba(const char* path, int* width, int* height) {
    return load_rgb_image<Fl_BMP_Image>(path, bmp_header_ok, width, height);
}

unsigned char* load_png_rgba(const char* path, int* width, int* height) {
    return load_rgb_image<Fl_PNG_Image>(path, png_header_ok, width, height);
}

unsigned char* load_jpeg_rgba(const char* path, int* width, int* height) {
    return load_rgb_image<Fl_JPEG_Image>(path, jpeg_header_ok, width, height);
}

// FLTK's GIF class decodes every GIF to an indexed pixmap of one channel, which
// is never RGB, and its LZW decoder corrupts memory on crafted code sizes. So a
// GIF is judged by its header alone: one FLTK would decode is refused as not
// RGB, any other as not loadable, with the size it declares.
unsigned char* load_gif_rgba(const char* path, int* width, int* height) {
    if (!path) return refuse("No filename given.\n");
    if (!gif_header_ok(path, width, height)) {
        *width = *height = 0;
        return refuse("Fail to load in image\n");
    }
    return refuse("The image is not in RGB\n");
}
