// BMP, PNG and JPEG through FLTK's image classes, every channel count brought
// to premultiplied RGBA rows bottom-up.
#include "textures/texture_loader.h"

#include "foundation/log_sink.h"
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
    zox_log::progress_failure("%s", why);
    return nullptr;
}

// Whether the fourth byte of every pixel is 0. A BMP of 32 bits keeps that byte
// unused in most files, written as 0, which FLTK still reports as alpha.
bool alpha_all_zero(const unsigned char* src, size_t stride, int w, int h) {
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + stride * y + 3;
        for (int x = 0; x < w; ++x, s += 4)
            if (*s) return false;
    }
    return true;
}

// One row of `channels` bytes a pixel (grey, grey + alpha, RGB, RGBA; alpha
// straight, as FLTK gives it) to premultiplied RGBA.
void to_rgba(const unsigned char* s, int channels, bool opaque, int w, unsigned char* d) {
    for (int x = 0; x < w; ++x, s += channels, d += 4) {
        const unsigned r = s[0], g = channels >= 3 ? s[1] : r, b = channels >= 3 ? s[2] : r;
        const unsigned a = opaque || channels == 1 || channels == 3 ? 255 : s[channels - 1];
        d[0] = premultiply_alpha(r, a);
        d[1] = premultiply_alpha(g, a);
        d[2] = premultiply_alpha(b, a);
        d[3] = static_cast<unsigned char>(a);
    }
}

// The one routine behind the FLTK readers; header_ok vets the file first.
// zero_alpha_is_opaque: a 4-channel image whose alpha is 0 everywhere is
// opaque (a BMP's unused byte), not wholly transparent.
template <class IMAGE>
unsigned char* load_fltk_image(const char* path, bool (*header_ok)(const char*), bool zero_alpha_is_opaque, int* width,
                               int* height) {
    if (!path) return refuse("No filename given.\n");
    IMAGE* image = header_ok(path) ? open_image<IMAGE>(path) : nullptr;
    *width = image ? image->w() : 0;
    *height = image ? image->h() : 0;
    if (!image || image->w() <= 0 || image->h() <= 0 || image->count() < 1 || !image->data()[0]) {
        delete image;
        return refuse("Fail to load in image\n");
    }
    // FLTK gives these classes 1 to 4 channels; anything else has no reading.
    const int channels = image->d();
    if (channels < 1 || channels > 4) {
        delete image;
        return refuse("The image is not in RGB\n");
    }
    const int w = image->w(), h = image->h();
    const size_t stride = image->ld() ? size_t(image->ld()) : size_t(w) * channels;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(image->data()[0]);
    const bool opaque = channels == 4 && zero_alpha_is_opaque && alpha_all_zero(src, stride, w, h);
    unsigned char* rgba = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    if (!rgba) {
        delete image;
        return refuse("Fail to load in image\n");
    }
    // FLTK's rows run top-down; ours bottom-up.
    for (int y = 0; y < h; ++y) to_rgba(src + stride * y, channels, opaque, w, rgba + size_t(w) * 4 * (h - 1 - y));
    delete image;
    return rgba;
}

}  // namespace

unsigned char* flip_rgba_rows(int rows, int pixels_per_row, const unsigned char* source) {
    if (!source || rows <= 0 || pixels_per_row <= 0) return nullptr;
    const size_t row_bytes = size_t(pixels_per_row) * 4;
    unsigned char* out = static_cast<unsigned char*>(std::malloc(row_bytes * rows));
    if (!out) return nullptr;
    for (int r = 0; r < rows; ++r) std::memcpy(out + row_bytes * r, source + row_bytes * (rows - 1 - r), row_bytes);
    return out;
}

unsigned char* load_bmp_rgba(const char* path, int* width, int* height) {
    return load_fltk_image<Fl_BMP_Image>(path, bmp_header_ok, true, width, height);
}

unsigned char* load_png_rgba(const char* path, int* width, int* height) {
    return load_fltk_image<Fl_PNG_Image>(path, png_header_ok, false, width, height);
}

unsigned char* load_jpeg_rgba(const char* path, int* width, int* height) {
    return load_fltk_image<Fl_JPEG_Image>(path, jpeg_header_ok, false, width, height);
}
