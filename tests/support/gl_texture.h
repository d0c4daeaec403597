// A texture made in the current context from pixels given in the test: for the
// suites that draw a texture no file holds. No test framework needed.
#ifndef ZOX_TEST_GL_TEXTURE_H
#define ZOX_TEST_GL_TEXTURE_H

#include <zox/textures.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace zox_test {

// A w x h RGBA texture with nearest filtering and no mipmaps; pixels bottom row
// first.
inline zox_texture make_texture(int w, int h, const std::vector<uint8_t>& rgba) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    zox_texture t;
    t.tex_id = name;
    t.width = uint16_t(w);
    t.height = uint16_t(h);
    return t;
}

}  // namespace zox_test

#endif
