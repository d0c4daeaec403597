// JPEG files written and decoded with libjpeg, independently of the library.
#ifndef ZOX_TEST_JPEG_REF_H
#define ZOX_TEST_JPEG_REF_H

#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace jpeg_ref {

// A baseline JPEG of top-down pixels of `components` (1 grey, 3 RGB) bytes.
inline std::vector<uint8_t> write(int w, int h, int components, const std::vector<uint8_t>& px) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + size_t(c.next_scanline) * w * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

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
