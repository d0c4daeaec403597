/*
 * Makes 8-bit height maps (fractal noise, one constant value, a left-to-right ramp) and writes
 * them as raw 24-bit TGA pixels whose three bytes are equal. The generators return a
 * default-constructed map when a side is outside 1 to MAX_SIDE, so callers must check for that.
 * Writing builds the whole picture in memory first, then hands it to the file in one call.
 */
#include "heightmap.h"

#include "support/tga_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hmap_gen {

namespace {

// splitmix64: small, fast and the same everywhere (the standard distributions
// are not).
struct rng {
    // Any seed works, 0 included, since next() adds an odd constant before it mixes.
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    float signed_unit() { return static_cast<float>(next() >> 40) / 8388608.0f - 1.0f; }
};

bool side_ok(int n) { return n >= 1 && n <= MAX_SIDE; }

}  // namespace

// Diamond-square noise on a square grid, of which the first width by height cells are kept. Random
// numbers are drawn in loop order, so reordering the loops or corner draws changes the map a seed
// gives.
heightmap plasma(int width, int height, uint32_t seed, float roughness) {
    heightmap map;
    if (!side_ok(width) || !side_ok(height)) return map;
    // Smallest power of two whose grid covers the longer side: 257 gives 256 cells, 258 gives 512.
    int cells = 1;
    while (cells + 1 < std::max(width, height)) cells *= 2;
    const int n = cells + 1;
    std::vector<float> g(static_cast<size_t>(n) * n, 0.0f);
    auto cell = [&](int x, int y) -> float& { return g[static_cast<size_t>(y) * n + x]; };
    rng r{seed};
    cell(0, 0) = r.signed_unit();
    cell(cells, 0) = r.signed_unit();
    cell(0, cells) = r.signed_unit();
    cell(cells, cells) = r.signed_unit();

    // Roughness 1 halves the random offset at each level; 0 keeps it constant.
    const float decay = std::pow(2.0f, -roughness);
    float scale = 1.0f;
    // Centres must be filled before edge midpoints, which average them.
    for (int step = cells; step > 1; step /= 2, scale *= decay) {
        const int half = step / 2;
        // Diamond step: square centres from their four corners.
        for (int y = half; y < n; y += step)
            for (int x = half; x < n; x += step)
                cell(x, y) = (cell(x - half, y - half) + cell(x + half, y - half) + cell(x - half, y + half) +
                              cell(x + half, y + half)) *
                                 0.25f +
                             r.signed_unit() * scale;
        // Square step: edge midpoints from the neighbours inside the grid.
        for (int y = 0; y < n; y += half)
            for (int x = (y / half) % 2 == 0 ? half : 0; x < n; x += step) {
                // A border midpoint has three neighbours inside the grid and an inner one four, so
                // count is never 0.
                float sum = 0;
                int count = 0;
                if (x >= half) sum += cell(x - half, y), ++count;
                if (x + half < n) sum += cell(x + half, y), ++count;
                if (y >= half) sum += cell(x, y - half), ++count;
                if (y + half < n) sum += cell(x, y + half), ++count;
                cell(x, y) = sum / count + r.signed_unit() * scale;
            }
    }

    // Only the kept part is measured, so its own extremes map to 0 and 255.
    float lo = g[0], hi = g[0];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) lo = std::min(lo, cell(x, y)), hi = std::max(hi, cell(x, y));
    // A 1 x 1 map has no spread; dividing by 1 makes it 0.
    const float span = hi > lo ? hi - lo : 1.0f;
    map.width = width;
    map.height = height;
    map.h.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            map.h[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(
                std::lround((cell(x, y) - lo) / span * 255.0f));
    return map;
}

heightmap flat(int width, int height, uint8_t value) {
    heightmap map;
    if (!side_ok(width) || !side_ok(height)) return map;
    map.width = width;
    map.height = height;
    map.h.assign(static_cast<size_t>(width) * height, value);
    return map;
}

// Width 5 gives 0, 63, 127, 191, 255 in each row.
heightmap ramp(int width, int height) {
    heightmap map = flat(width, height, 0);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            map.h[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
    return map;
}

std::vector<uint8_t> tga_bytes(const heightmap& map, bool top_down) {
    std::vector<uint8_t> out = tga_file::header(tga_file::TRUE_COLOR, static_cast<uint16_t>(map.width),
                                                static_cast<uint16_t>(map.height), 24,
                                                top_down ? tga_file::TOP_FIRST : 0);
    out.reserve(out.size() + static_cast<size_t>(map.width) * map.height * 3);
    for (int i = 0; i < map.height; ++i) {
        // Map row 0 is the top either way; bottom-up, a height of 3 writes rows 2, 1, 0.
        const int row = top_down ? i : map.height - 1 - i;
        for (int x = 0; x < map.width; ++x) {
            const uint8_t v = map.at(x, row);
            out.insert(out.end(), {v, v, v});  // B, G, R
        }
    }
    return out;
}

bool write_tga(const std::string& path, const heightmap& map, bool top_down) {
    const std::vector<uint8_t> bytes = tga_bytes(map, top_down);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write; its result counts because
    // buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace hmap_gen
