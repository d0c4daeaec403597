/*
 * Paints the sample scene's textures and shapes its terrain from hashed noise, with no state kept
 * between calls, so equal arguments give equal pixels. hash01 supplies lattice values, noise
 * blends them and fbm sums octaves; the painters turn the result into colours, mostly through put.
 * Brick and stone share one layout function, and the stone colour and normal maps read the same
 * stone_height, so their joints line up. terrain_heights comes before ground_texture, which takes
 * its map.
 */
#include "pictures.h"

#include "support/tga_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sample {

namespace {

float hash01(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps, so overflow is well defined and the hash is the same everywhere.
    // The low 16 bits over 65535 give 0 to 1, both ends included.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Value noise in 0..1 on a lattice that repeats every `period` cells, so that
// textures tile without a seam.
float noise(float u, float v, int period, uint32_t seed) {
    const int x = int(std::floor(u)), y = int(std::floor(v));
    const float fx = u - float(x), fy = v - float(y);
    // These weights have zero slope at both ends of a cell, so no creases show along the lattice
    // lines.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int i, int j) {
        // % keeps the sign of its left operand, hence the second step: with period 8, i = -1 gives
        // -1, then 7.
        return hash01(((i % period) + period) % period, ((j % period) + period) % period, seed);
    };
    const float a = at(x, y), b = at(x + 1, y), c = at(x, y + 1), d = at(x + 1, y + 1);
    const float top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

// Three octaves of noise over a picture of `size` pixels with `cells` cells
// across at the first octave; tileable.
float fbm(int x, int y, int size, int cells, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < 3; ++o) {
        // The period doubles with the frequency, so each octave still repeats exactly at the
        // picture's edge. For 16 cells on 128 pixels the cells are 8, 4 and 2 pixels wide.
        const int c = cells << o;
        sum += amp * noise(float(x) * c / size, float(y) * c / size, c, seed + uint32_t(o));
        norm += amp;
        amp *= 0.5f;
    }
    // Dividing by the summed weights, 0.875 for three octaves, brings the result back to 0..1.
    return sum / norm;
}

float smoothstep(float e0, float e1, float x) {
    // e0 and e1 must differ, or this divides by zero.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The clamp comes before the conversion because a float outside the byte range has no defined
// result there. 255 + 0.5 still truncates to 255.
uint8_t byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

void put(image& img, int x, int y, float r, float g, float b) {
    uint8_t* p = img.at(x, y);
    p[0] = byte(r);
    p[1] = byte(g);
    p[2] = byte(b);
}

// Distance from (x, y) to the nearest edge of its brick in a running bond of
// bricks bw x bh pixels, odd rows shifted by half a brick; the brick's number
// goes to *id.
float brick_edge_distance(int x, int y, int bw, int bh, int size, int* id) {
    const int row = y / bh;
    // The wrap joins the brick cut by the right edge to its other half on the left, under one
    // number. For a seamless tile, size must be a multiple of bw and of 2 * bh.
    const int shifted = (x + (row % 2) * (bw / 2)) % size;
    const int col = shifted / bw;
    *id = row * 64 + col;
    // Measured from pixel centres, so the first and last pixel of a brick both give 0.5.
    const float dx = std::min(float(shifted % bw) + 0.5f, float(bw - shifted % bw) - 0.5f);
    const float dy = std::min(float(y % bh) + 0.5f, float(bh - y % bh) - 0.5f);
    return std::min(dx, dy);
}

// The monument's stone: blocks 64 x 32 with bevelled joints, in 0..1.
float stone_height(int x, int y) {
    const int size = 128;
    // Wrapped because stone_normals asks for neighbours at -1 and 128; they read the opposite
    // edge, and the normals tile too.
    x = ((x % size) + size) % size;
    y = ((y % size) + size) % size;
    int id = 0;
    const float d = brick_edge_distance(x, y, 64, 32, size, &id);
    const float bevel = smoothstep(0.5f, 5.0f, d);
    // Joints come out at 0 and block faces between 0.8 and 1; the bevel climbs from 0.5 to 5
    // pixels in from the edge.
    return bevel * (0.8f + 0.2f * fbm(x, y, size, 8, 31));
}

}  // namespace

bool write_tga(const std::string& path, const image& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::vector<uint8_t> header = tga_file::header(tga_file::TRUE_COLOR, uint16_t(img.width),
                                                         uint16_t(img.height), uint8_t(img.channels * 8),
                                                         uint8_t(img.channels == 4 ? 8 : 0));
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<uint8_t> row(size_t(img.width) * img.channels);
    // Goes from the last row up, since the descriptor leaves the top-first bit clear and the file
    // therefore starts with the bottom row. A failed write ends the loop.
    for (int y = img.height - 1; ok && y >= 0; --y) {
        const uint8_t* src = &img.px[size_t(y) * img.width * img.channels];
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = src + x * img.channels;
            uint8_t* q = &row[size_t(x) * img.channels];
            q[0] = p[2];  // TGA stores B, G, R(, A)
            q[1] = p[1];
            q[2] = p[0];
            if (img.channels == 4) q[3] = p[3];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose comes first in the test so that the file is closed even after a failed write; its own
    // result counts because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
}

hmap_gen::heightmap terrain_heights() {
    hmap_gen::heightmap map = hmap_gen::plasma(1025, 1025, 11, 0.4f);
    const int w = map.width, h = map.height;
    // Two box blurs take the plasma's sharpest peaks off.
    std::vector<float> f(map.h.begin(), map.h.end()), g(f.size());
    // Each pass reads f and writes g, so no sample is averaged from neighbours already blurred;
    // the swap makes the result the next pass's input.
    for (int pass = 0; pass < 2; ++pass) {
        for (int z = 0; z < h; ++z)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                int n = 0;
                for (int dz = -2; dz <= 2; ++dz)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int xx = x + dx, zz = z + dz;
                        // At the border the window shrinks instead of reading outside: a corner
                        // averages 9 samples, not 25.
                        if (xx < 0 || zz < 0 || xx >= w || zz >= h) continue;
                        sum += f[size_t(zz) * w + xx];
                        ++n;
                    }
                g[size_t(z) * w + x] = sum / float(n);
            }
        f.swap(g);
    }
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            // Maps 0..255 to 14..75.2, low hills that leave the upper range unused.
            const float hills = 14.0f + f[size_t(z) * w + x] * 0.24f;
            const float d = std::hypot(float(x) - PLATEAU_X, float(z) - PLATEAU_Z);
            // 0 inside the plateau and 1 from 60 samples beyond its rim, so the ground turns from
            // PLATEAU_HEIGHT into the hills without a step.
            const float k = smoothstep(PLATEAU_RADIUS, PLATEAU_RADIUS + 60.0f, d);
            map.h[size_t(z) * w + x] = byte(PLATEAU_HEIGHT + (hills - PLATEAU_HEIGHT) * k);
        }
    return map;
}

image ground_texture(const hmap_gen::heightmap& h) {
    const int size = 1024;
    image img(size, size, 3);
    for (int z = 0; z < size; ++z)
        for (int x = 0; x < size; ++x) {
            const int x1 = std::min(x + 1, h.width - 1), z1 = std::min(z + 1, h.height - 1);
            // One texel per height sample. at() does no range check, so the map must be at least
            // 1024 on both sides; terrain_heights gives 1025.
            const float here = h.at(x, z);
            const float slope = std::hypot(float(h.at(x1, z)) - here, float(h.at(x, z1)) - here);
            const float n = fbm(x, z, size, 64, 5);  // features of 16 texels
            // Full green up to height 20, fading to none at 90.
            const float lush = 1.0f - std::clamp((here - 20.0f) / 70.0f, 0.0f, 1.0f);
            float r = 95 - 35 * lush + 40 * n, g = 120 + 15 * lush + 40 * n, b = 45 + 20 * n;
            // Rock is blended over the grass and dirt over both, so the order matters: the
            // plateau's dirt covers any rock beneath it.
            const float rock = smoothstep(1.2f, 2.4f, slope);
            r += (125 + 30 * n - r) * rock;
            g += (118 + 30 * n - g) * rock;
            b += (104 + 30 * n - b) * rock;
            const float d = std::hypot(float(x) - PLATEAU_X, float(z) - PLATEAU_Z);
            // Solid dirt within 12 samples of the plateau's centre; noise moves the outer end
            // between 16 and 20, which makes the rim ragged.
            const float dirt = 1.0f - smoothstep(12.0f, 16.0f + 4.0f * n, d);
            r += (150 + 30 * n - r) * dirt;
            g += (122 + 25 * n - g) * dirt;
            b += (86 + 20 * n - b) * dirt;
            put(img, x, size - 1 - z, r, g, b);  // texel row z from the bottom
        }
    return img;
}

image brick_texture() {
    const int size = 128;
    image img(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int id = 0;
            const float d = brick_edge_distance(x, y, 32, 16, size, &id);
            const float n = fbm(x, y, size, 16, 7);
            // Distances step 0.5, 1.5, 2.5, so this takes one pixel on each side and the mortar is
            // two pixels wide.
            if (d < 1.5f) {
                put(img, x, y, 175 + 30 * n, 170 + 30 * n, 160 + 30 * n);
            } else {
                // Hashing the brick's number gives all its pixels one shade, from 0.8 to 1.2.
                const float shade = 0.8f + 0.4f * hash01(id, 0, 3);
                put(img, x, y, (150 + 50 * n) * shade, (70 + 30 * n) * shade, (50 + 20 * n) * shade);
            }
        }
    return img;
}

image roof_texture() {
    const int size = 128, tw = 16, th = 16;
    image img(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int row = y / th;
            const int sx = (x + (row % 2) * (tw / 2)) % size;
            const float n = fbm(x, y, size, 16, 9);
            const float along = float(y % th) / float(th - 1);  // 0 at the top of a tile
            // Darkens the left column and the bottom row of a tile, which draws the gaps between
            // tiles.
            const float edge = (sx % tw == 0 || y % th == th - 1) ? 0.45f : 1.0f;
            const float shade = (0.65f + 0.45f * along) * edge * (0.85f + 0.3f * hash01(row, sx / tw, 4));
            put(img, x, y, (170 + 40 * n) * shade, (70 + 25 * n) * shade, (45 + 15 * n) * shade);
        }
    return img;
}

image stone_texture() {
    const int size = 128;
    image img(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int id = 0;
            // Called for the block's number alone; the distance is used inside stone_height, with
            // the same block size.
            brick_edge_distance(x, y, 64, 32, size, &id);
            const float h = stone_height(x, y);
            const float n = fbm(x, y, size, 16, 13);
            const float tone = 0.85f + 0.25f * hash01(id, 1, 17);
            // Can pass 255: 240 * 1.1 is 264 at the brightest, and byte clamps it.
            const float v = (120 + 90 * h + 30 * n) * tone;
            put(img, x, y, v, v * 0.96f, v * 0.88f);
        }
    return img;
}

image stone_normals() {
    const int size = 128;
    const float strength = 4.0f;
    image img(size, size, 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (stone_height(x + 1, y) - stone_height(x - 1, y)) * 0.5f;
            // Picture rows grow downwards, texture t upwards.
            const float dt = (stone_height(x, y - 1) - stone_height(x, y + 1)) * 0.5f;
            // The normal leans against the slope, and strength exaggerates the relief. Flat stone
            // gives (0, 0, 1), stored as 128, 128, 255.
            float nx = -dx * strength, ny = -dt * strength, nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            put(img, x, y, (nx * 0.5f + 0.5f) * 255, (ny * 0.5f + 0.5f) * 255, (nz * 0.5f + 0.5f) * 255);
        }
    return img;
}

image tree_texture() {
    const int w = 64, h = 128;
    image img(w, h, 4);
    // Blobs of leaves: centre x, centre y, radius.
    const float blobs[][3] = {{32, 46, 24}, {20, 60, 15}, {44, 60, 15}, {32, 26, 16},
                              {24, 38, 13}, {42, 36, 13}, {32, 70, 14}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            const float n = fbm(x, y, 128, 16, 21);
            float inside = -1e9f;
            // 1 at a blob's centre, 0 on its rim and negative outside; the maximum joins the blobs
            // into one crown.
            for (const auto& b : blobs) inside = std::max(inside, 1.0f - std::hypot(x - b[0], y - b[1]) / b[2]);
            // Shifts the outline by up to a quarter of the radius, 6 pixels on the largest blob,
            // so the crown's edge looks leafy.
            inside += (n - 0.5f) * 0.5f;
            const bool trunk = x >= 29 && x <= 35 && y >= 60;
            // Leaves are tested first and so hide the trunk behind them. Pixels that are neither
            // keep what the image was constructed with.
            if (inside > 0) {
                const float light = 0.6f + 0.5f * (1.0f - float(y) / 90.0f) + 0.3f * (n - 0.5f);
                p[0] = byte((40 + 30 * n) * light);
                p[1] = byte((105 + 60 * n) * light);
                p[2] = byte((30 + 20 * n) * light);
                p[3] = 255;
            } else if (trunk) {
                // y / 3 gives three rows one hash value, which draws the bark in short vertical
                // streaks.
                const float bark = 0.8f + 0.4f * hash01(x, y / 3, 23);
                p[0] = byte(95 * bark);
                p[1] = byte(65 * bark);
                p[2] = byte(40 * bark);
                p[3] = 255;
            }
        }
    return img;
}

}  // namespace sample
