// JPEG files decoded with libjpeg, independently of the library (written by
// support/jpeg_write.h).
#ifndef ZOX_TEST_JPEG_REF_H
#define ZOX_TEST_JPEG_REF_H

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace jpeg_ref {

// libjpeg's decode with its default settings: top-down pixels of *components
// bytes, in the file's own colour space (grey stays grey).
inline bool read(const std::vector<uint8_t>& file, int* w, int* h, int* components, std::vector<uint8_t>* px) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_start_decompress(&d);
    *w = int(d.output_width);
    *h = int(d.output_height);
    *components = d.output_components;
    px->resize(size_t(*w) * *h * *components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = px->data() + size_t(d.output_scanline) * *w * *components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace jpeg_ref

#endif
