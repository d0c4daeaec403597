// The extension entry points and the normalization cube map, in the headless
// context: the pointers work, and every face read back holds the encoded
// directions.
#include <zox/textures.h>

#include "support/gl_context.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class GlExtensions : public zox_test::GLTest {};

GLint get_int(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return v;
}

GLint cube_param(GLenum pname) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, pname, &v);
    return v;
}

// Direction of texel (column j, row i) of a face of size n.
void direction(int face, unsigned n, unsigned j, unsigned i, float out[3]) {
    const float h = float(n) * 0.5f;
    const float s = float(j) + 0.5f - h, t = float(i) + 0.5f - h;
    const float dirs[6][3] = {{h, t, -s}, {-h, t, s}, {s, h, t}, {s, -h, -t}, {s, t, h}, {-s, t, -h}};
    for (int k = 0; k < 3; ++k) out[k] = dirs[face][k];
}

// The byte encoding of one face.
std::vector<uint8_t> expected_face(int face, unsigned n) {
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            float d[3];
            direction(face, n, j, i, d);
            const double inv = 1.0 / std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
            for (float c : d) out.push_back(uint8_t((float(c * inv) * 0.5f + 0.5f) * 255));
        }
    return out;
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

// Sizes whose rows are not a multiple of 4 bytes included: the faces are packed
// tightly whatever the caller's unpack alignment.
TEST_F(GlExtensions, EveryFaceHoldsTheEncodedDirections) {
    for (unsigned n : {1u, 2u, 5u, 32u}) {
        SCOPED_TRACE("size " + std::to_string(n));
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
            const std::vector<uint8_t> got = zox_test::read_texture(target, 0, GL_RGB);
            EXPECT_EQ(got, expected_face(face, n)) << "face " << face;
            // Independently of the exact rounding: each texel decodes to a unit
            // vector along its own direction.
            for (unsigned i = 0; i < n; ++i)
                for (unsigned j = 0; j < n; ++j) {
                    float d[3];
                    direction(face, n, j, i, d);
                    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    float dot = 0;
                    for (int k = 0; k < 3; ++k) dot += (got[3 * (i * n + j) + k] / 127.5f - 1) * d[k] / len;
                    ASSERT_GT(dot, 0.98f) << "face " << face << " texel " << j << ", " << i;
                }
        }
    }
}

TEST_F(GlExtensions, KnownTexels) {
    GenNormalizationCubeMap(1);
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB),
              std::vector<uint8_t>({255, 127, 127}));
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB),
              std::vector<uint8_t>({127, 0, 127}));
    GenNormalizationCubeMap(2);
    const std::vector<uint8_t> pz = zox_test::read_texture(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGB);
    ASSERT_EQ(pz.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(pz.begin(), pz.begin() + 3), std::vector<uint8_t>({75, 75, 231}));
    // Rows grow towards +y on the side faces: row 1, column 0 is (-0.5, +0.5, 1).
    EXPECT_EQ(std::vector<uint8_t>(pz.begin() + 6, pz.begin() + 9), std::vector<uint8_t>({75, 179, 231}));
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

    // Each call makes a new texture and keeps the old one.
    zox_gl::glActiveTexture(GL_TEXTURE2);
    GenNormalizationCubeMap(4);
    EXPECT_NE(zox_gl::normalization_cube_map, first);
    EXPECT_TRUE(glIsTexture(first));
    zox_gl::glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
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
