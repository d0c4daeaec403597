// TGA files written as bytes, for the reader's tests.
#ifndef ZOX_TEST_TGA_FIXTURE_H
#define ZOX_TEST_TGA_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tga_fixture {

// Header fields and payloads of one TGA file, which bytes() joins in file order without checking
// that they agree, so a test can declare a size or map length its data does not fill.
struct image {
    uint8_t colormap_type = 0, type = 2;
    uint16_t first_entry = 0, colormap_length = 0;
    uint8_t entry_size = 0;
    uint16_t width = 1, height = 1;
    uint8_t depth = 24, descriptor = 0;
    std::vector<uint8_t> id, colormap, data;
};

inline std::vector<uint8_t> bytes(const image& t) {
    // 16-bit fields go low byte first: width 300 becomes 44, 1. The ID length has one byte, so an
    // ID of 256 bytes would be declared as 0. The four zeros are the X and Y origin.
    std::vector<uint8_t> b = {
        uint8_t(t.id.size()), t.colormap_type, t.type,
        uint8_t(t.first_entry), uint8_t(t.first_entry >> 8),
        uint8_t(t.colormap_length), uint8_t(t.colormap_length >> 8), t.entry_size,
        0, 0, 0, 0,
        uint8_t(t.width), uint8_t(t.width >> 8), uint8_t(t.height), uint8_t(t.height >> 8),
        t.depth, t.descriptor};
    // No offsets are stored: a reader finds the pixels by passing the ID, then the map, so this
    // order is fixed.
    b.insert(b.end(), t.id.begin(), t.id.end());
    b.insert(b.end(), t.colormap.begin(), t.colormap.end());
    b.insert(b.end(), t.data.begin(), t.data.end());
    return b;
}

}  // namespace tga_fixture

#endif
