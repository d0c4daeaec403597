// BMP, PNG and JPEG through FLTK's image classes, every channel count brought
// to premultiplied RGBA rows bottom-up; CMYK and YCCK JPEGs, which FLTK cannot
// turn into RGB, through libjpeg itself.
#include "textures/texture_loader.h"

#include "foundation/log_sink.h"
#include "foundation/regular_file.h"
#include "textures/image_headers.h"

#include <FL/Fl_BMP_Image.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_PNG_Image.H>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

#include <jerror.h>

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

// libjpeg's errors end in a jump back to the reader, never in exit(). What the
// decode holds lives here, outside the function that sets the jump point, so
// it is still good after a jump from any stage and is freed there.
struct jpeg_reader {
    jpeg_error_mgr err{};
    std::jmp_buf jump;
    jpeg_decompress_struct d{};
    std::FILE* file = nullptr;
    unsigned char* rgba = nullptr;
    bool cmyk = false;  // known to be CMYK or YCCK: a failure from here on is the reader's
};

[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<jpeg_reader*>(c->err)->jump, 1); }

// A file that ends early is an error: libjpeg would pad the picture out with
// grey and call it decoded. Other warnings (recoverable corrupt data) pass, as
// they do in FLTK's decode.
void jpeg_warn(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(c);
}

// libjpeg prints its messages on standard error; the reader reports once, its
// own way.
void jpeg_quiet(j_common_ptr) {}

// One row of CMYK to opaque RGB (alpha 255, so premultiplying leaves the
// colours as they are). Adobe's files store the inks inverted: 255 is no ink.
void cmyk_to_rgba(const unsigned char* s, bool inverted, int w, unsigned char* d) {
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
        const unsigned k = inverted ? s[3] : 255u - s[3];
        for (int i = 0; i < 3; ++i) d[i] = static_cast<unsigned char>((inverted ? s[i] : 255u - s[i]) * k / 255);
        d[3] = 255;
    }
}

enum class cmyk_result { not_cmyk, loaded, failed };

// Decodes the JPEG at path when it is CMYK or YCCK (libjpeg gives both as
// CMYK) into r->rgba. Anything else, a file libjpeg cannot read a header from
// included, is not_cmyk: it goes to FLTK as before.
cmyk_result decode_cmyk_jpeg(jpeg_reader* r, const char* path, int* width, int* height) {
    jpeg_decompress_struct* d = &r->d;
    d->err = jpeg_std_error(&r->err);
    r->err.error_exit = jpeg_fail;
    r->err.emit_message = jpeg_warn;
    r->err.output_message = jpeg_quiet;
    if (setjmp(r->jump)) {
        jpeg_destroy_decompress(d);
        if (r->file) std::fclose(r->file);
        std::free(r->rgba);
        r->rgba = nullptr;
        return r->cmyk ? cmyk_result::failed : cmyk_result::not_cmyk;
    }
    jpeg_create_decompress(d);
    r->file = zox_files::fopen_regular(path);
    if (!r->file) std::longjmp(r->jump, 1);
    jpeg_stdio_src(d, r->file);
    jpeg_read_header(d, TRUE);
    if (d->jpeg_color_space != JCS_CMYK && d->jpeg_color_space != JCS_YCCK) std::longjmp(r->jump, 1);
    r->cmyk = true;
    *width = int(d->image_width);
    *height = int(d->image_height);
    // The header check bounded the first frame; this is the frame libjpeg reads.
    if (d->image_width > unsigned(ZOX_IMAGE_MAX_SIDE) || d->image_height > unsigned(ZOX_IMAGE_MAX_SIDE))
        std::longjmp(r->jump, 1);
    d->out_color_space = JCS_CMYK;
    jpeg_start_decompress(d);
    const int w = int(d->output_width), h = int(d->output_height);
    if (d->output_components != 4 || w < 1 || h < 1) std::longjmp(r->jump, 1);
    r->rgba = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    if (!r->rgba) std::longjmp(r->jump, 1);
    // Freed with the decompressor.
    JSAMPARRAY row = (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE, JDIMENSION(w) * 4, 1);
    const bool inverted = d->saw_Adobe_marker;
    // libjpeg's rows run top-down; ours bottom-up.
    while (d->output_scanline < d->output_height) {
        const int y = int(d->output_scanline);
        if (jpeg_read_scanlines(d, row, 1) != 1) std::longjmp(r->jump, 1);
        cmyk_to_rgba(row[0], inverted, w, r->rgba + size_t(w) * 4 * (h - 1 - y));
    }
    jpeg_finish_decompress(d);
    jpeg_destroy_decompress(d);
    std::fclose(r->file);
    return cmyk_result::loaded;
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
    if (path && jpeg_header_ok(path)) {
        jpeg_reader r;
        switch (decode_cmyk_jpeg(&r, path, width, height)) {
        case cmyk_result::loaded:
            return r.rgba;
        case cmyk_result::failed:
            return refuse("Fail to load in image\n");
        case cmyk_result::not_cmyk:
            break;
        }
    }
    return load_fltk_image<Fl_JPEG_Image>(path, jpeg_header_ok, false, width, height);
}
