// Writes TGA pictures of plasma-like noise for benchmarks and manual tests:
//
//   zox_make_images OUTDIR [SIZE]
//
// gives OUTDIR/plasma_raw24.tga (24-bit, bottom-left origin), plasma_raw32.tga
// (32-bit with an alpha channel of its own noise, top-left origin) and
// plasma_rle24.tga (24-bit run-length encoded, bottom-left), SIZE x SIZE pixels
// (4096 unless given). The pictures are the same for every run.
#include "support/tga_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Value noise on a lattice of `cells` x `cells` with smooth interpolation; the
// lattice values come from a hash of the cell and the seed.
float lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float noise(float u, float v, uint32_t seed) {
    const int x = int(std::floor(u)), y = int(std::floor(v));
    const float fx = u - float(x), fy = v - float(y);
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = lattice(x, y, seed), b = lattice(x + 1, y, seed);
    const float c = lattice(x, y + 1, seed), d = lattice(x + 1, y + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Six octaves, in 0..1.
float plasma(float u, float v, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < 6; ++o) {
        sum += amp * noise(u, v, seed + uint32_t(o));
        norm += amp;
        u *= 2.03f;
        v *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

struct picture {
    int size;
    std::vector<uint8_t> bgra;  // top row first
};

// Colours from a sine palette over the plasma, quantised to 6 bits a channel as
// a texture painted in few shades is; alpha from a second field.
picture make_picture(int size) {
    picture p{size, std::vector<uint8_t>(size_t(size) * size * 4)};
    const float scale = 8.0f / float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float t = plasma(x * scale, y * scale, 1) * 6.2831853f * 1.5f;
            const float a = plasma(x * scale * 0.5f, y * scale * 0.5f, 99);
            uint8_t* px = &p.bgra[4 * (size_t(y) * size + x)];
            const float r = 0.5f + 0.5f * std::sin(t), g = 0.5f + 0.5f * std::sin(t + 2.1f),
                        b = 0.5f + 0.5f * std::sin(t + 4.2f);
            px[0] = uint8_t(int(b * 255) & 0xFC);
            px[1] = uint8_t(int(g * 255) & 0xFC);
            px[2] = uint8_t(int(r * 255) & 0xFC);
            px[3] = uint8_t(a * 255);
        }
    return p;
}

// File row r of a picture stored bottom row first or top row first.
const uint8_t* source_row(const picture& p, int r, bool top_first) {
    const int y = top_first ? r : p.size - 1 - r;
    return &p.bgra[4 * size_t(y) * p.size];
}

std::vector<uint8_t> raw(const picture& p, int bytes, bool top_first) {
    std::vector<uint8_t> out = tga_file::header(tga_file::TRUE_COLOR, uint16_t(p.size), uint16_t(p.size),
                                                uint8_t(bytes * 8),
                                                uint8_t((bytes == 4 ? 8 : 0) | (top_first ? tga_file::TOP_FIRST : 0)));
    out.reserve(out.size() + size_t(p.size) * p.size * bytes);
    for (int r = 0; r < p.size; ++r) {
        const uint8_t* row = source_row(p, r, top_first);
        for (int x = 0; x < p.size; ++x) out.insert(out.end(), row + 4 * x, row + 4 * x + bytes);
    }
    return out;
}

// Run-length packets within each row, as common encoders write them: a run of
// two or more equal pixels is one packet, everything else goes in literals.
std::vector<uint8_t> rle24(const picture& p) {
    std::vector<uint8_t> out = tga_file::header(tga_file::RLE_TRUE_COLOR, uint16_t(p.size), uint16_t(p.size), 24);
    auto same = [](const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    for (int r = 0; r < p.size; ++r) {
        const uint8_t* row = source_row(p, r, false);
        int x = 0;
        while (x < p.size) {
            int run = 1;
            while (x + run < p.size && run < 128 && same(row + 4 * x, row + 4 * (x + run))) ++run;
            if (run >= 2) {
                out.push_back(uint8_t(0x80 | (run - 1)));
                out.insert(out.end(), row + 4 * x, row + 4 * x + 3);
                x += run;
                continue;
            }
            int lit = 1;
            while (x + lit < p.size && lit < 128 &&
                   !(x + lit + 1 < p.size && same(row + 4 * (x + lit), row + 4 * (x + lit + 1))))
                ++lit;
            out.push_back(uint8_t(lit - 1));
            for (int k = 0; k < lit; ++k) out.insert(out.end(), row + 4 * (x + k), row + 4 * (x + k) + 3);
            x += lit;
        }
    }
    return out;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTDIR [SIZE]\n", argv[0]);
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 4096;
    if (size < 1 || size > 16384) {
        std::fprintf(stderr, "size must be 1 to 16384\n");
        return 2;
    }
    const std::string dir = argv[1];
    const picture p = make_picture(size);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"plasma_raw24.tga", raw(p, 3, false)},
                 {"plasma_raw32.tga", raw(p, 4, true)},
                 {"plasma_rle24.tga", rle24(p)}};
    for (const auto& f : files) {
        if (!write(dir + "/" + f.name, f.bytes)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), f.name);
            return 1;
        }
        std::printf("%s/%s: %zu bytes\n", dir.c_str(), f.name, f.bytes.size());
    }
    return 0;
}
