#include <zox/foundation.h>
#include <zox/textures.h>

#include "textures/gl_current.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <cmath>
#include <new>
#include <vector>

namespace zox_gl {
active_texture_fn glActiveTexture = nullptr;
active_texture_fn glClientActiveTexture = nullptr;
fog_coordf_fn glFogCoordfEXT = nullptr;
unsigned int normalization_cube_map = 0;
}  // namespace zox_gl

namespace {

typedef void (*entry_point)();

// glXGetProcAddressARB answers for whichever context is current, GLX or EGL.
entry_point query(const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); }

// The texture-coordinate entry points are fetched for completeness; the library
// itself calls none of them.
const char* const multi_tex_coord_names[32] = {
    "glMultiTexCoord1dARB", "glMultiTexCoord1dvARB", "glMultiTexCoord1fARB", "glMultiTexCoord1fvARB",
    "glMultiTexCoord1iARB", "glMultiTexCoord1ivARB", "glMultiTexCoord1sARB", "glMultiTexCoord1svARB",
    "glMultiTexCoord2dARB", "glMultiTexCoord2dvARB", "glMultiTexCoord2fARB", "glMultiTexCoord2fvARB",
    "glMultiTexCoord2iARB", "glMultiTexCoord2ivARB", "glMultiTexCoord2sARB", "glMultiTexCoord2svARB",
    "glMultiTexCoord3dARB", "glMultiTexCoord3dvARB", "glMultiTexCoord3fARB", "glMultiTexCoord3fvARB",
    "glMultiTexCoord3iARB", "glMultiTexCoord3ivARB", "glMultiTexCoord3sARB", "glMultiTexCoord3svARB",
    "glMultiTexCoord4dARB", "glMultiTexCoord4dvARB", "glMultiTexCoord4fARB", "glMultiTexCoord4fvARB",
    "glMultiTexCoord4iARB", "glMultiTexCoord4ivARB", "glMultiTexCoord4sARB", "glMultiTexCoord4svARB",
};
entry_point multi_tex_coord[32];

// The direction a cube-map texel stands for, by face, from s and t (texel
// centres measured from the face centre) and h (half the face size). It is the
// inverse of OpenGL's cube-map lookup, which on a face of major axis m takes
// the texel column from sc / |m| and the row from tc / |m|, with (sc, tc) = (-z,
// -y) on +X, (z, -y) on -X, (x, z) on +Y, (x, -z) on -Y, (x, -y) on +Z and (-x,
// -y) on -Z. So on the four side faces the rows grow towards -y.
void face_direction(int face, float s, float t, float h, float* d) {
    switch (face) {
    case 0:
        d[0] = h;
        d[1] = -t;
        d[2] = -s;
        break;  // +X
    case 1:
        d[0] = -h;
        d[1] = -t;
        d[2] = s;
        break;  // -X
    case 2:
        d[0] = s;
        d[1] = h;
        d[2] = t;
        break;  // +Y
    case 3:
        d[0] = s;
        d[1] = -h;
        d[2] = -t;
        break;  // -Y
    case 4:
        d[0] = s;
        d[1] = -t;
        d[2] = h;
        break;  // +Z
    default:
        d[0] = -s;
        d[1] = -t;
        d[2] = -h;
        break;  // -Z
    }
}

}  // namespace

tight_unpack::tight_unpack() {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
}

tight_unpack::~tight_unpack() { glPopClientAttrib(); }

bool gl_context_current(const char* who) {
    // Without a current context the dispatch answers every query with nothing.
    if (glGetString(GL_VERSION)) return true;
    zox_logger::logger.log_msg("%s(): no current OpenGL context", who);
    return false;
}

void SetUp_GL_ARB_multitexture() {
    zox_gl::glActiveTexture = reinterpret_cast<zox_gl::active_texture_fn>(query("glActiveTextureARB"));
    zox_gl::glClientActiveTexture = reinterpret_cast<zox_gl::active_texture_fn>(query("glClientActiveTextureARB"));
    for (int i = 0; i < 32; ++i) multi_tex_coord[i] = query(multi_tex_coord_names[i]);
}

void SetUp_GL_ohter_extensions() {
    zox_gl::glFogCoordfEXT = reinterpret_cast<zox_gl::fog_coordf_fn>(query("glFogCoordfEXT"));
}

int GenNormalizationCubeMap(unsigned int size) {
    if (!gl_context_current("GenNormalizationCubeMap")) return 0;
    GLint largest = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, &largest);
    if (size > unsigned(largest)) {
        zox_logger::logger.log_msg("GenNormalizationCubeMap(): size %u is above the largest cube map, %d", size,
                                   int(largest));
        return 0;
    }
    // A face of the largest size is most of a gigabyte: when it cannot be had
    // the call fails and the earlier map stays.
    const size_t n = size;
    std::vector<unsigned char> texels;
    try {
        texels.resize(n * n * 3);
    } catch (const std::bad_alloc&) {
        zox_logger::logger.log_msg("GenNormalizationCubeMap(): can't allocate the faces of size %u", size);
        return 0;
    }
    // The map made by an earlier call goes: bump lists recorded since then
    // name the new one.
    if (zox_gl::normalization_cube_map && glIsTexture(zox_gl::normalization_cube_map))
        glDeleteTextures(1, &zox_gl::normalization_cube_map);
    glGenTextures(1, &zox_gl::normalization_cube_map);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, zox_gl::normalization_cube_map);

    const float h = static_cast<float>(size) * 0.5f;
    // The face rows are packed tightly (3 bytes a texel); under the default
    // alignment of 4 any size not a multiple of 4 would be read skewed and past
    // the end of the buffer.
    const tight_unpack unpack;
    for (int face = 0; face < 6; ++face) {
        unsigned char* out = texels.data();
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                const float s = static_cast<float>(j) + 0.5f - h;
                const float t = static_cast<float>(i) + 0.5f - h;
                float d[3];
                face_direction(face, s, t, h, d);
                const double inv_len = 1.0 / std::sqrt(double(s) * s + double(t) * t + double(h) * h);
                for (int k = 0; k < 3; ++k) {
                    const float v = static_cast<float>(d[k] * inv_len);
                    *out++ = static_cast<unsigned char>((v * 0.5f + 0.5f) * 255);
                }
            }
        }
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GL_RGB8, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     texels.data());
    }

    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return 1;
}
