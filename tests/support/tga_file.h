// TGA files written as bytes, the one writer of the project's tools, tests,
// benchmarks and fuzz seeds: the 18-byte header (little-endian, origin 0, 0),
// then the image id, the colour map and the pixel data exactly as given. The
// pixels are the caller's, in file order: B, G, R(, A) per pixel, bottom row
// first unless the descriptor has TOP_FIRST.
#ifndef ZOX_TEST_TGA_FILE_H
#define ZOX_TEST_TGA_FILE_H

#include <cstdint>
#include <vector>

namespace tga_file {

enum image_type : uint8_t {
    COLOR_MAPPED = 1,
    TRUE_COLOR = 2,
    GREY = 3,
    RLE_COLOR_MAPPED = 9,
    RLE_TRUE_COLOR = 10,
    RLE_GREY = 11,
};

// Descriptor bit 5: the rows are stored top row first. Bits 0 to 3 count the
// alpha bits of a pixel.
constexpr uint8_t TOP_FIRST = 0x20;

struct image {
    uint8_t colormap_type = 0, type = TRUE_COLOR;
    uint16_t first_entry = 0, colormap_length = 0;
    uint8_t entry_size = 0;
    uint16_t width = 1, height = 1;
    uint8_t depth = 24, descriptor = 0;
    std::vector<uint8_t> id, colormap, data;  // the id's length is its size, modulo 256
};

// t's header alone: its id, colour map and data are left to the caller.
inline std::vector<uint8_t> header(const image& t) {
    return {uint8_t(t.id.size()),
            t.colormap_type,
            t.type,
            uint8_t(t.first_entry),
            uint8_t(t.first_entry >> 8),
            uint8_t(t.colormap_length),
            uint8_t(t.colormap_length >> 8),
            t.entry_size,
            0,
            0,
            0,
            0,
            uint8_t(t.width),
            uint8_t(t.width >> 8),
            uint8_t(t.height),
            uint8_t(t.height >> 8),
            t.depth,
            t.descriptor};
}

// The header of an image without id or colour map, for pixels that follow it.
inline std::vector<uint8_t> header(uint8_t type, uint16_t width, uint16_t height, uint8_t depth,
                                   uint8_t descriptor = 0) {
    image t;
    t.type = type;
    t.width = width;
    t.height = height;
    t.depth = depth;
    t.descriptor = descriptor;
    return header(t);
}

// The whole file.
inline std::vector<uint8_t> bytes(const image& t) {
    std::vector<uint8_t> b = header(t);
    b.insert(b.end(), t.id.begin(), t.id.end());
    b.insert(b.end(), t.colormap.begin(), t.colormap.end());
    b.insert(b.end(), t.data.begin(), t.data.end());
    return b;
}

}  // namespace tga_file

#endif
