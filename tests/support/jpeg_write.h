// JPEG files written with libjpeg, independently of the library, for tests and
// fuzz seeds (no test framework needed; whoever includes this links libjpeg).
#ifndef ZOX_TEST_JPEG_WRITE_H
#define ZOX_TEST_JPEG_WRITE_H

#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>

#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace zox_test {

// What jpeg_bytes may change from libjpeg's defaults.
struct jpeg_settings {
    bool progressive = false;  // libjpeg's simple progressive scan script
    bool arithmetic = false;   // arithmetic coding instead of Huffman tables
    bool subsample = true;     // libjpeg's chroma subsampling (RGB, YCCK); false: every component full size
    int restart = 0;           // restart interval in MCUs, 0 for none
    // Of a 4-component (CMYK) picture: stored as YCCK instead of CMYK, and
    // whether the file carries Adobe's APP14 marker (YCCK always does). The
    // CMYK bytes are stored as given: with the marker, readers take them for
    // inverted inks (255 no ink), as Adobe's programs write them.
    bool ycck = false;
    bool adobe_marker = true;
};

// A JPEG of w x h top-down pixels of `components` (1 grey, 3 RGB, 4 CMYK)
// bytes, at quality 0 to 100.
inline std::vector<uint8_t> jpeg_bytes(int w, int h, int components, const std::vector<uint8_t>& px, int quality,
                                       const jpeg_settings& s = jpeg_settings()) {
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
    c.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    if (components == 4) {
        if (s.ycck) jpeg_set_colorspace(&c, JCS_YCCK);
        c.write_Adobe_marker = s.ycck || s.adobe_marker ? TRUE : FALSE;
    }
    jpeg_set_quality(&c, quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&c);
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    c.restart_interval = JDIMENSION(s.restart);
    if (components >= 3 && !s.subsample)
        for (int i = 0; i < components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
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

}  // namespace zox_test

#endif
