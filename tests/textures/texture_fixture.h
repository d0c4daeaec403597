// Shared by the load_texture tests: TGA pictures with known texels, files put
// into fresh folders, and the lines a successful load prints.
#ifndef ZOX_TEST_TEXTURE_FIXTURE_H
#define ZOX_TEST_TEXTURE_FIXTURE_H

#include "support/test_util.h"
#include "support/tga_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace texture_fixture {

using bytes_t = std::vector<uint8_t>;

struct load_result {
    unsigned id = 0;
    unsigned short width = 7, height = 7;
    std::string out;
};

// A 24-bit TGA whose pixel i (bottom row first) is (i, 2 i, 3 i) + seed.
inline bytes_t tga24(int w, int h, int seed = 0) {
    tga_file::image t;
    t.width = uint16_t(w);
    t.height = uint16_t(h);
    for (int i = 0; i < w * h; ++i)
        t.data.insert(t.data.end(), {uint8_t(3 * i + seed), uint8_t(2 * i + seed), uint8_t(i + seed)});
    return tga_file::bytes(t);
}

// What tga24 decodes to: RGBA, bottom row first.
inline bytes_t tga24_rgba(int w, int h, int seed = 0) {
    bytes_t out;
    for (int i = 0; i < w * h; ++i)
        out.insert(out.end(), {uint8_t(i + seed), uint8_t(2 * i + seed), uint8_t(3 * i + seed), 255});
    return out;
}

// Writes the file, making its folders first.
inline void put(const std::string& path, const bytes_t& b) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    zox_test::write_bytes(path, b);
}

// The lines after the "Trying" lines of a load that made a texture.
inline std::string created(const load_result& r, const std::string& name, int w, int h) {
    return "Created texture " + std::to_string(r.id) + " for " + name + "\nBuild MipMap(" + std::to_string(w) + " " +
           std::to_string(h) + ") returns 0 = no error (0)\n";
}

}  // namespace texture_fixture

#endif
