// make_heightmap: writes a heightmap as a 24-bit TGA (red = green = blue = height).
//
//   make_heightmap plasma WIDTH HEIGHT OUT.tga [SEED [ROUGHNESS]]
//   make_heightmap flat   WIDTH HEIGHT OUT.tga [VALUE]
//   make_heightmap ramp   WIDTH HEIGHT OUT.tga
//
// Add --top-down anywhere to store the top row first.
#include "heightmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Returns 2, the status for a bad command line, so that main can end with return usage(); status 1
// is kept for a failed write.
static int usage() {
    std::fprintf(stderr,
                 "usage: make_heightmap plasma|flat|ramp WIDTH HEIGHT OUT.tga [SEED [ROUGHNESS] | VALUE]"
                 " [--top-down]\n");
    return 2;
}

// Takes s as a number only when the whole string is one: an empty string fails on *s and trailing
// text such as 12x on *end. *out is written on success alone, so a caller's default survives a
// failed parse.
static bool parse_long(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int main(int argc, char** argv) {
    bool top_down = false;
    std::vector<const char*> args;
    // The flag is taken out first, so args keeps fixed positions wherever it stood: kind, width,
    // height, path, then the optional values.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--top-down") == 0)
            top_down = true;
        else
            args.push_back(argv[i]);
    }
    if (args.size() < 4) return usage();
    const std::string kind = args[0];
    long w = 0, h = 0;
    if (!parse_long(args[1], 1, hmap_gen::MAX_SIDE, &w) || !parse_long(args[2], 1, hmap_gen::MAX_SIDE, &h)) {
        std::fprintf(stderr, "make_heightmap: sides must be 1..%d\n", hmap_gen::MAX_SIDE);
        return 2;
    }
    const char* out = args[3];
    hmap_gen::heightmap map;
    if (kind == "plasma") {
        long seed = 1;
        float roughness = 0.6f;
        if (args.size() > 4 && !parse_long(args[4], 0, 0xffffffffL, &seed)) return usage();
        if (args.size() > 5) {
            roughness = std::strtof(args[5], nullptr);
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. Text that is no number comes back from strtof as 0 and fails here as well.
            if (!(roughness > 0.0f && roughness <= 1.0f)) {
                std::fprintf(stderr, "make_heightmap: roughness must be in (0, 1]\n");
                return 2;
            }
        }
        map = hmap_gen::plasma(int(w), int(h), uint32_t(seed), roughness);
    } else if (kind == "flat") {
        long value = 128;
        if (args.size() > 4 && !parse_long(args[4], 0, 255, &value)) return usage();
        map = hmap_gen::flat(int(w), int(h), uint8_t(value));
    } else if (kind == "ramp") {
        map = hmap_gen::ramp(int(w), int(h));
    } else {
        return usage();
    }
    if (!hmap_gen::write_tga(out, map, top_down)) {
        std::fprintf(stderr, "make_heightmap: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
