// The extension entry points and the normalization cube map, in the headless
// context: the pointers work, and OpenGL's lookup of a direction in the cube map
// gives that direction back.
#include <zox/foundation.h>
#include <zox/textures.h>

#include "support/gl_context.h"
#include "support/test_util.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using zox_test::get_int;

namespace {

class GlExtensions : public zox_test::GLTest {};

GLint cube_param(GLenum pname) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, pname, &v);
    return v;
}

struct sample {
    float dir[3];
    float got[3];  // the texel decoded, (byte / 127.5 - 1)
};

// Looks each direction up through OpenGL: one point per direction, textured by
// the bound cube map with a 3D texture coordinate, read back.
std::vector<sample> look_up(const std::vector<std::array<float, 3>>& dirs) {
    const int side = 64;
    zox_test::reset_gl_state(side);
    glBindTexture(GL_TEXTURE_CUBE_MAP, zox_gl::normalization_cube_map);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glPointSize(1);
    glBegin(GL_POINTS);
    for (size_t k = 0; k < dirs.size(); ++k) {
        const int x = int(k % side), y = int(k / side);
        glTexCoord3f(dirs[k][0], dirs[k][1], dirs[k][2]);
        glVertex2f((x + 0.5f) * 2 / side - 1, (y + 0.5f) * 2 / side - 1);
    }
    glEnd();
    glDisable(GL_TEXTURE_CUBE_MAP);
    const std::vector<uint8_t> px = zox_test::read_pixels(0, 0, side, side);
    std::vector<sample> out;
    for (size_t k = 0; k < dirs.size(); ++k) {
        sample s;
        for (int c = 0; c < 3; ++c) {
            s.dir[c] = dirs[k][c];
            s.got[c] = px[4 * k + c] / 127.5f - 1;
        }
        out.push_back(s);
    }
    return out;
}

// Directions on every face and across every edge and corner: the face centres
// and axes, points on the edges between faces, and a fixed spread of others.
std::vector<std::array<float, 3>> test_directions() {
    std::vector<std::array<float, 3>> d;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f})
            for (float a : {-1.0f, -0.5f, 0.0f, 0.5f, 0.999f, 1.0f, 1.001f})
                for (float b : {-1.0f, -0.3f, 0.0f, 0.7f, 1.0f}) {
                    std::array<float, 3> v;
                    v[axis] = sign;
                    v[(axis + 1) % 3] = a;
                    v[(axis + 2) % 3] = b;
                    d.push_back(v);
                }
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2 - 1;
    };
    while (d.size() < 64 * 64) d.push_back({next(), next(), next()});
    return d;
}

// How far the looked-up texel is from the unit direction, at worst over the
// samples.
float worst_error(const std::vector<sample>& samples, std::string* where) {
    float worst = 0;
    for (const sample& s : samples) {
        const float len = std::sqrt(s.dir[0] * s.dir[0] + s.dir[1] * s.dir[1] + s.dir[2] * s.dir[2]);
        if (len < 1e-3f) continue;
        float err = 0;
        for (int c = 0; c < 3; ++c) err = std::max(err, std::fabs(s.got[c] - s.dir[c] / len));
        if (err > worst) {
            worst = err;
            *where = "(" + std::to_string(s.dir[0]) + ", " + std::to_string(s.dir[1]) + ", " +
                     std::to_string(s.dir[2]) + ") gave (" + std::to_string(s.got[0]) + ", " +
                     std::to_string(s.got[1]) + ", " + std::to_string(s.got[2]) + ")";
        }
    }
    return worst;
}

}  // namespace

TEST_F(GlExtensions, EntryPointsAreFetchedAndWork) {
    SetUp_GL_ARB_multitexture();
    SetUp_GL_ohter_extensions();
    ASSERT_NE(zox_gl::glActiveTexture, nullptr);
    ASSERT_NE(zox_gl::glClientActiveTexture, nullptr);
    ASSERT_NE(zox_gl::glFogCoordfEXT, nullptr);

    zox_gl::glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    zox_gl::glClientActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(get_int(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE2);
    zox_gl::glFogCoordfEXT(0.25f);
    GLfloat fog = 0;
    glGetFloatv(GL_CURRENT_FOG_COORD, &fog);
    EXPECT_FLOAT_EQ(fog, 0.25f);
    zox_gl::glActiveTexture(GL_TEXTURE0);
    zox_gl::glClientActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

// A lookup of any direction returns that direction. Sizes whose rows are not a
// multiple of 4 bytes included: the faces are packed tightly whatever the
// caller's unpack alignment. The bound shrinks with the texel size (linear
// filtering between texel centres, clamping at the face edges) plus the byte
// encoding.
TEST_F(GlExtensions, LookupOfAnyDirectionGivesThatDirection) {
    const std::vector<std::array<float, 3>> dirs = test_directions();
    for (unsigned n : {5u, 32u, 128u}) {
        SCOPED_TRACE("size " + std::to_string(n));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        ASSERT_EQ(GenNormalizationCubeMap(n), 1);
        for (int face = 0; face < 6; ++face) {
            const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
            int w, h;
            zox_test::texture_level_size(target, 0, &w, &h);
            ASSERT_EQ(w, int(n));
            ASSERT_EQ(h, int(n));
            GLint format = 0;
            glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
            EXPECT_EQ(format, GL_RGB8);
        }
        std::string where;
        const float worst = worst_error(look_up(dirs), &where);
        EXPECT_LT(worst, n == 5 ? 0.15f : n == 32 ? 0.03f : 0.02f) << where;
        EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(GlExtensions, KnownTexels) {
    GenNormalizationCubeMap(1);
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB), std::vector<uint8_t>({255, 127, 127}));
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB), std::vector<uint8_t>({127, 0, 127}));
    GenNormalizationCubeMap(2);
    const std::vector<uint8_t> pz = zox_test::read_texture(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGB);
    ASSERT_EQ(pz.size(), 12u);
    // Rows grow towards -y on the side faces, as OpenGL looks them up: row 0,
    // column 0 is (-0.5, +0.5, 1) and row 1, column 0 is (-0.5, -0.5, 1).
    EXPECT_EQ(std::vector<uint8_t>(pz.begin(), pz.begin() + 3), std::vector<uint8_t>({75, 179, 231}));
    EXPECT_EQ(std::vector<uint8_t>(pz.begin() + 6, pz.begin() + 9), std::vector<uint8_t>({75, 75, 231}));
}

TEST_F(GlExtensions, CubeMapStateAndNames) {
    SetUp_GL_ARB_multitexture();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    zox_gl::glActiveTexture(GL_TEXTURE2);
    ASSERT_EQ(GenNormalizationCubeMap(4), 1);
    const unsigned first = zox_gl::normalization_cube_map;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_CUBE_MAP), GLint(first)) << "bound on the active unit";
    EXPECT_EQ(cube_param(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(cube_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(cube_param(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cube_param(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cube_param(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(get_int(GL_UNPACK_ALIGNMENT), 8) << "the caller's unpack alignment is kept";
    int w, h;
    zox_test::texture_level_size(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 1, &w, &h);
    EXPECT_EQ(w, 0) << "no mipmaps";
    zox_gl::glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(get_int(GL_TEXTURE_BINDING_CUBE_MAP), 0) << "unit 0 untouched";

    // Each call makes a new texture and deletes the old one.
    zox_gl::glActiveTexture(GL_TEXTURE2);
    GenNormalizationCubeMap(4);
    EXPECT_NE(zox_gl::normalization_cube_map, 0u);
    EXPECT_FALSE(glIsTexture(first) && first != zox_gl::normalization_cube_map);
    // A size above what the context allows makes nothing and keeps the map.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &largest);
    const unsigned kept = zox_gl::normalization_cube_map;
    EXPECT_EQ(GenNormalizationCubeMap(unsigned(largest) + 1), 0);
    EXPECT_EQ(zox_gl::normalization_cube_map, kept);
    EXPECT_TRUE(glIsTexture(kept));
    EXPECT_EQ(GenNormalizationCubeMap(0x80000000u), 0) << "no size wraps round";
    zox_gl::glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

// The largest cube map the context allows needs most of a gigabyte for its
// faces: where that memory cannot be had (a child process with 256 MB of
// address space to spare) the call fails with a line, no exception escapes,
// and the earlier map stays.
TEST_F(GlExtensions, FacesThatCannotBeAllocatedFailTheCall) {
#if defined(ZOX_TEST_ASAN)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    ASSERT_EQ(GenNormalizationCubeMap(4), 1);
    const unsigned kept = zox_gl::normalization_cube_map;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &largest);
    ASSERT_GE(largest, 8192) << "faces small enough to allocate anyway";
    size_t in_use = 0;  // kB of address space the process holds now
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;)
        if (key == "VmSize:" && status >> in_use) break;
    ASSERT_GT(in_use, 0u);
    EXPECT_TRUE(zox_test::in_child_with_address_space((in_use << 10) + (size_t(256) << 20), [&] {
        return GenNormalizationCubeMap(unsigned(largest)) == 0 && zox_gl::normalization_cube_map == kept &&
               std::string(zox_last_error()).find("can't allocate") != std::string::npos;
    }));
}

TEST_F(GlExtensions, SizeZeroUploadsEmptyFaces) {
    EXPECT_EQ(GenNormalizationCubeMap(0), 1);
    for (int face = 0; face < 6; ++face) {
        int w = -1, h = -1;
        zox_test::texture_level_size(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}
