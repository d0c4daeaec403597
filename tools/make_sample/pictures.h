// The sample scene's pictures: the terrain's heights and colours, the textures
// of its models, a normal map, and a TGA writer. Everything is computed from
// fixed seeds, so every build writes the same bytes.
#ifndef ZOX_TOOLS_MAKE_SAMPLE_PICTURES_H
#define ZOX_TOOLS_MAKE_SAMPLE_PICTURES_H

#include "heightmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

// channels (3 or 4) bytes per pixel, R, G, B(, A), top row first.
struct image {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> px;

    image(int w, int h, int c) : width(w), height(h), channels(c), px(size_t(w) * h * c, 0) {}
    uint8_t* at(int x, int y) { return &px[(size_t(y) * width + x) * channels]; }
};

// An uncompressed TGA (24 or 32 bits), stored bottom row first as most tools do.
bool write_tga(const std::string& path, const image& img);

// The plateau, where the village stands, in the first 256 x 256 samples.
const float PLATEAU_X = 128, PLATEAU_Z = 128, PLATEAU_HEIGHT = 30, PLATEAU_RADIUS = 36;

// 1025 x 1025 rolling hills around a flat plateau of height PLATEAU_HEIGHT.
hmap_gen::heightmap terrain_heights();
// 1024 x 1024, one texel per height sample: grass, rock on steep slopes, a
// dirt square in the village. Texel row z (from the bottom) colours terrain row z.
image ground_texture(const hmap_gen::heightmap& h);

image brick_texture();  // 128 x 128
image roof_texture();   // 128 x 128
image stone_texture();  // 128 x 128, the colour of the monument
image stone_normals();  // 128 x 128, its normal map: n encoded as (n * 0.5 + 0.5) * 255
image tree_texture();   // 64 x 128 with alpha, transparent around the tree

}  // namespace sample

#endif
