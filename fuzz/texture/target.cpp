// load_texture on arbitrary PNG, JPEG, BMP, GIF (and TGA) bytes, in a headless
// GL context. The bytes go to a file in the working directory whose extension
// follows their signature (PNG, JPEG, BMP, GIF; anything else is taken for a
// TGA, which has none), under a new name each time so the cache never
// answers. A texture that loads must match what GL holds and have premultiplied
// colours, and the cache is emptied again so a long run does not fill memory.
#include <zox/textures.h>

#include "fuzz/common.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {

const char* extension_for(const uint8_t* d, size_t n) {
    if (n >= 4 && std::memcmp(d, "\x89PNG", 4) == 0) return ".png";
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return n % 2 ? ".jpg" : ".jpeg";
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ".bmp";
    if (n >= 3 && std::memcmp(d, "GIF", 3) == 0) return ".gif";
    // The other readers refuse a file without their signature at once.
    return n % 2 ? ".tga" : ".TGA";
}

// Pixels the header declares, for the cap; 0 when the input is too short.
uint64_t declared_pixels(const char* ext, const uint8_t* d, size_t n) {
    auto le16 = [&](size_t i) { return uint64_t(d[i] | d[i + 1] << 8); };
    auto le32 = [&](size_t i) { return uint64_t(le16(i) | le16(i + 2) << 16); };
    auto be32 = [&](size_t i) { return uint64_t(d[i]) << 24 | uint64_t(d[i + 1]) << 16 | d[i + 2] << 8 | d[i + 3]; };
    if (!strcasecmp(ext, ".tga")) return n >= 16 ? le16(12) * le16(14) : 0;
    if (!strcasecmp(ext, ".png")) return n >= 24 ? be32(16) * be32(20) : 0;
    if (!strcasecmp(ext, ".bmp")) {
        if (n < 26) return 0;
        if (le32(14) < 40) return le16(18) * le16(20);
        const int64_t w = int32_t(uint32_t(le32(18))), h = int32_t(uint32_t(le32(22)));
        return uint64_t(w < 0 ? -w : w) * uint64_t(h < 0 ? -h : h);
    }
    if (!strcasecmp(ext, ".gif")) {
        // The logical screen grown to hold the first frame, as the reader gives.
        if (n < 13) return 0;
        size_t i = 13 + (d[10] & 0x80 ? 3 * (size_t(2) << (d[10] & 7)) : 0);
        while (i < n && d[i] != 0x2C) {
            if (d[i++] != 0x21) continue;
            for (++i; i < n && d[i] != 0; i += 1 + d[i]) {}
            ++i;
        }
        if (i + 9 > n) return 0;
        const uint64_t w = std::max(le16(6), le16(i + 1) + le16(i + 5));
        const uint64_t h = std::max(le16(8), le16(i + 3) + le16(i + 7));
        return w * h;
    }
    // JPEG: the first frame header's height and width.
    for (size_t i = 2; i + 9 < n; ++i)
        if (d[i] == 0xFF && d[i + 1] >= 0xC0 && d[i + 1] <= 0xCF && d[i + 1] != 0xC4 && d[i + 1] != 0xC8 &&
            d[i + 1] != 0xCC)
            return uint64_t(d[i + 5] << 8 | d[i + 6]) * uint64_t(d[i + 7] << 8 | d[i + 8]);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("texture");
    zox_fuzz::require_gl();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* ext = extension_for(data, size);
    if (!zox_fuzz::full_size() && declared_pixels(ext, data, size) > zox_fuzz::CAPPED_PIXELS) return 0;
    static unsigned serial = 0;
    const std::string name = "in" + std::to_string(serial++) + ext;
    if (!zox_fuzz::write_file(name, data, size)) std::abort();
    unsigned short w = 0, h = 0;
    const unsigned int id = load_texture(name.c_str(), &w, &h, true, size % 2 == 0);
    std::remove(name.c_str());
    zox_texture_file e;
    const bool cached = find_texture(name.c_str(), &e);
    if (id == 0) {
        if (cached) std::abort();  // a failure caches nothing
        return 0;
    }
    if (!cached || e.tex_id != id) std::abort();
    if (e.width < 1 || e.height < 1 || e.width > ZOX_IMAGE_MAX_SIDE || e.height > ZOX_IMAGE_MAX_SIDE || w != e.width ||
        h != e.height)
        std::abort();
    // A GIF has the size its header declares: the reader and the header check
    // agree on the first frame.
    if (!strcasecmp(ext, ".gif") && uint64_t(e.width) * uint64_t(e.height) != declared_pixels(ext, data, size))
        std::abort();
    // Every format's colours are premultiplied, so none exceeds its alpha in
    // what OpenGL holds.
    // (Level 0 is the picture scaled to powers of two when it is not one.)
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    std::vector<unsigned char> texels(size_t(tw) * size_t(th) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (size_t i = 0; i < texels.size(); i += 4)
        if (texels[i] > texels[i + 3] || texels[i + 1] > texels[i + 3] || texels[i + 2] > texels[i + 3]) std::abort();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (GLuint(bound) != id) std::abort();
    release_textures();
    while (glGetError() != GL_NO_ERROR) {}
    return 0;
}
