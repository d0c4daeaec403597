// Heightmaps for terrain tests and benchmarks: plasma fractals (diamond-square),
// flat and ramp maps, and TGA files holding them. Shared by the make_heightmap
// tool, the terrain tests and the terrain benchmark; no dependency on the library.
#ifndef ZOX_TOOLS_HEIGHTMAP_H
#define ZOX_TOOLS_HEIGHTMAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace hmap_gen {

// Largest side the generators accept (the diamond-square grid is the next
// power of two plus one, held in floats).
const int MAX_SIDE = 8192;

// width * height heights, row 0 first (the row the terrain calls the top).
struct heightmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> h;
    uint8_t at(int x, int y) const { return h[static_cast<size_t>(y) * width + x]; }
};

// Diamond-square on the smallest 2^n + 1 grid that holds width x height, cut to
// that size and stretched to 0..255. roughness in (0, 1]: larger is rougher (the
// displacement shrinks by 2^-roughness per level). The same seed gives the same
// map on every machine. Empty when a side is outside 1..MAX_SIDE.
heightmap plasma(int width, int height, uint32_t seed, float roughness = 0.6f);

// Every sample equal to value.
heightmap flat(int width, int height, uint8_t value);

// A plane rising from 0 at column 0 to 255 at the last column, the same on every row.
heightmap ramp(int width, int height);

// An uncompressed 24-bit TGA (image type 2) with red = green = blue = height,
// stored bottom row first, or top row first (descriptor bit 5) with top_down.
// Row 0 of the map is the top row of the picture either way.
std::vector<uint8_t> tga_bytes(const heightmap& map, bool top_down = false);

// Writes tga_bytes(map, top_down) to path; false when the file cannot be written.
bool write_tga(const std::string& path, const heightmap& map, bool top_down = false);

}  // namespace hmap_gen

#endif
