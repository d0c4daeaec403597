// Headless OpenGL for tests, benchmarks and fuzz targets: one EGL surfaceless
// context with a pbuffer (Mesa), made on first use and kept for the life of the
// process, plus read-back helpers. No test framework needed.
#ifndef ZOX_TEST_HEADLESS_GL_H
#define ZOX_TEST_HEADLESS_GL_H

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zox_test {

// Size of the pbuffer every GL test draws into.
constexpr int GL_SURFACE_SIZE = 256;

// Makes the context current, creating it on the first call. Returns false and
// sets why when EGL or Mesa cannot give one.
bool ensure_gl(std::string* why = nullptr);

// Replaces the context by a new one (the old one destroyed, with every object it
// held), as an application does when it makes its window again.
bool renew_gl_context();

// Puts back the state the tests rely on: no lighting, texturing, blending, depth
// test or client arrays on any unit; unit 0 active; identity matrices; viewport
// 0, 0, size x size; clear colour black; the framebuffer cleared; errors drained.
void reset_gl_state(int size = 64);

struct rgba {
    uint8_t r, g, b, a;
};

// One pixel of the framebuffer (x, y from the bottom left), after glFinish.
rgba read_pixel(int x, int y);
// w x h pixels, RGBA, bottom row first.
std::vector<uint8_t> read_pixels(int x, int y, int w, int h);
// Level `level` of the texture bound to target on the active unit, as format
// (GL_RGBA or GL_RGB) bytes.
std::vector<uint8_t> read_texture(GLenum target, int level, GLenum format = GL_RGBA);
// Width and height of a level of the texture bound to target.
void texture_level_size(GLenum target, int level, int* w, int* h);
// glGetError drained; returns the first error seen, GL_NO_ERROR when none.
GLenum gl_error();

// glGetIntegerv of one value.
inline GLint get_int(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

}  // namespace zox_test

#endif
