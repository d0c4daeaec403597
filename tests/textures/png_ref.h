// PNG files read and written with libpng, independently of the library.
#ifndef ZOX_TEST_PNG_REF_H
#define ZOX_TEST_PNG_REF_H

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_ref {

// The PNG as straight RGBA, top row first.
inline bool read(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGBA;
    rgba->resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr)) return false;
    *w = int(img.width);
    *h = int(img.height);
    return true;
}

// Writes top-down pixels of `channels` (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA)
// bytes.
inline bool write(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& px) {
    static const png_uint_32 formats[5] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = unsigned(w);
    img.height = unsigned(h);
    img.format = formats[channels];
    return png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

// Writes a palette PNG: top-down indices into `rgba_palette` (4 bytes an
// entry); entries with alpha below 255 go into a tRNS chunk.
inline bool write_palette(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba_palette,
                          const std::vector<uint8_t>& indices) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = unsigned(w);
    img.height = unsigned(h);
    img.format = PNG_FORMAT_RGBA_COLORMAP;
    img.colormap_entries = png_uint_32(rgba_palette.size() / 4);
    return png_image_write_to_file(&img, path.c_str(), 0, indices.data(), 0, rgba_palette.data()) != 0;
}

}  // namespace png_ref

#endif
