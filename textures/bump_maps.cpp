// Bump maps as files hold them: tangent-space normal maps are kept, height maps
// (grey pictures, or colour ones read by their luminance) become normal maps.
#include "textures/texture_loader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A byte of a normal map as the component it encodes, in [-1, 1].
inline float decode(unsigned char c) { return float(c) / 127.5f - 1.0f; }

// The cube map's encoding of a unit component, so that the dot3 passes read
// both alike.
inline unsigned char encode(float v) { return static_cast<unsigned char>((v * 0.5f + 0.5f) * 255); }

}  // namespace

bool is_normal_map(const unsigned char* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return false;
    const size_t n = size_t(width) * size_t(height);
    size_t unit_length = 0;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = rgba + 4 * i;
        const float x = decode(p[0]), y = decode(p[1]), z = decode(p[2]);
        const float len2 = x * x + y * y + z * z;
        if (len2 >= NORMAL_MAP_MIN_LENGTH * NORMAL_MAP_MIN_LENGTH &&
            len2 <= NORMAL_MAP_MAX_LENGTH * NORMAL_MAP_MAX_LENGTH && z > 0)
            ++unit_length;
        sum[0] += x;
        sum[1] += y;
        sum[2] += z;
    }
    if (double(unit_length) < NORMAL_MAP_UNIT_SHARE * double(n)) return false;
    const double across = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1]);
    return sum[2] > 0 && across <= NORMAL_MAP_MAX_LEAN * sum[2];
}

void heights_to_normal_map(unsigned char* rgba, int width, int height, float amount) {
    if (!rgba || width <= 0 || height <= 0) return;
    const size_t w = size_t(width), h = size_t(height);
    // The rows are rewritten in place, bottom up: the heights of the row below
    // (already rewritten), this one, the one above and the first (which the
    // last row wraps to) are kept aside, so that a map as large as memory
    // allows needs no second picture of heights.
    std::vector<float> first(w), below(w), here(w), above(w);
    auto heights_of = [rgba, w](size_t y, float* out) {
        const unsigned char* p = rgba + 4 * w * y;
        for (size_t x = 0; x < w; ++x, p += 4) out[x] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
    };
    heights_of(0, here.data());
    first = here;
    // Bump maps tile: the neighbours of an edge texel are across the picture.
    heights_of(h - 1, below.data());
    const float k = BUMP_HEIGHT_SCALE * amount / 100.0f;
    for (size_t y = 0; y < h; ++y) {
        if (y + 1 < h)
            heights_of(y + 1, above.data());
        else
            above = first;
        unsigned char* p = rgba + 4 * w * y;
        for (size_t x = 0; x < w; ++x, p += 4) {
            const size_t right = (x + 1) % w, left = (x + w - 1) % w;
            // Central differences; rows run bottom up, so y is the v direction.
            const float du = (here[right] - here[left]) * 0.5f;
            const float dv = (above[x] - below[x]) * 0.5f;
            const float nx = -k * du, ny = -k * dv;
            const float inv = 1.0f / std::sqrt(nx * nx + ny * ny + 1.0f);
            p[0] = encode(nx * inv);
            p[1] = encode(ny * inv);
            p[2] = encode(inv);
            p[3] = 255;
        }
        below.swap(here);
        here.swap(above);
    }
}
