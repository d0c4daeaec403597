// The pixel store around each texture upload (a file, an image in memory, the
// normalization cube map): whatever unpack state the application set, the
// upload reads its own rows tightly packed, and the application's state comes
// back afterwards. The texture made is left bound, as its call says.
#include <zox/textures.h>

#include "textures/texture_loader.h"

#include "png_ref.h"
#include "support/gl_context.h"
#include "support/test_util.h"
#include "texture_fixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace texture_fixture;

// An application's unpack state far from what the uploads need: any of it
// left in force would skew their rows, read past their buffers or swap bytes.
struct unpack_value {
    GLenum name;
    GLint value;
};
const unpack_value application_state[] = {
    {GL_UNPACK_ALIGNMENT, 8},   {GL_UNPACK_ROW_LENGTH, 7},       {GL_UNPACK_SKIP_ROWS, 1},
    {GL_UNPACK_SKIP_PIXELS, 2}, {GL_UNPACK_SWAP_BYTES, GL_TRUE}, {GL_UNPACK_LSB_FIRST, GL_TRUE},
};

void set_application_state() {
    for (const unpack_value& u : application_state) glPixelStorei(u.name, u.value);
}

// The defaults again, so that later tests of the binary start from them.
void set_default_state() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (GLenum name :
         {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST})
        glPixelStorei(name, 0);
}

GLint get_int(GLenum pname) {
    GLint v = -1;
    glGetIntegerv(pname, &v);
    return v;
}

// One upload path: what it made, the binding that shows it, and the level 0
// texels it must hold.
struct made {
    unsigned id = 0;
    GLenum binding = GL_TEXTURE_BINDING_2D;
    GLenum target = GL_TEXTURE_2D;
    GLenum format = GL_RGBA;
    bytes_t texels;
};

struct upload_path {
    const char* name;
    std::function<made(const zox_test::temp_dir&)> upload;
};

// 4 x 2 opaque RGB pixels, top row first: (10 i, 20 + i, 200 - i) for pixel i.
std::vector<uint8_t> png_rgb() {
    std::vector<uint8_t> px;
    for (int i = 0; i < 8; ++i) px.insert(px.end(), {uint8_t(10 * i), uint8_t(20 + i), uint8_t(200 - i)});
    return px;
}

const upload_path paths[] = {
    {"a TGA file",
     [](const zox_test::temp_dir&) {
         put("state.tga", tga24(4, 2));
         made m;
         zox_test::capture_stdout([&] { m.id = load_texture("state.tga", nullptr, nullptr, true, true); });
         m.texels = tga24_rgba(4, 2);
         return m;
     }},
    {"a PNG in memory",
     [](const zox_test::temp_dir& dir) {
         const std::string file = dir.file("state.png");
         EXPECT_TRUE(png_ref::write(file, 4, 2, 3, png_rgb()));
         const bytes_t bytes = zox_test::read_bytes(file);
         made m;
         zox_test::capture_stdout([&] {
             m.id = load_texture_from_memory("state.glb#image0", bytes.data(), bytes.size(), false, 0, nullptr, nullptr,
                                             true, true);
         });
         // The texture holds the bottom row first.
         const std::vector<uint8_t> px = png_rgb();
         for (int row : {1, 0})
             for (int i = 0; i < 4; ++i) {
                 const uint8_t* p = &px[size_t(row * 4 + i) * 3];
                 m.texels.insert(m.texels.end(), {p[0], p[1], p[2], 255});
             }
         return m;
     }},
    {"the normalization cube map",
     [](const zox_test::temp_dir&) {
         // 3 x 3 texels of 3 bytes: rows of 9 bytes, which no alignment but 1
         // reads as they are laid out. The middle texel of +X looks along +X.
         made m;
         m.id = GenNormalizationCubeMap(3) ? zox_gl::normalization_cube_map : 0;
         m.binding = GL_TEXTURE_BINDING_CUBE_MAP;
         m.target = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
         m.format = GL_RGB;
         return m;
     }},
};

class UploadState : public zox_test::GLTest {
protected:
    void TearDown() override {
        set_default_state();
        release_textures();
    }
};

TEST_F(UploadState, EveryUploadReadsTightRowsAndPutsTheApplicationsUnpackStateBack) {
    for (const upload_path& path : paths) {
        SCOPED_TRACE(path.name);
        zox_test::temp_dir dir(true);
        set_application_state();
        const made m = path.upload(dir);
        ASSERT_NE(m.id, 0u);
        for (const unpack_value& u : application_state)
            EXPECT_EQ(get_int(u.name), u.value) << "unpack parameter 0x" << std::hex << u.name;
        EXPECT_EQ(GLuint(get_int(m.binding)), m.id) << "the texture made is left bound";
        EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));

        set_default_state();
        const bytes_t level0 = zox_test::read_texture(m.target, 0, m.format);
        if (m.format == GL_RGB) {
            ASSERT_EQ(level0.size(), 27u);
            EXPECT_EQ(bytes_t(level0.begin() + 12, level0.begin() + 15), bytes_t({255, 127, 127}));
        } else {
            EXPECT_EQ(level0, m.texels);
        }
    }
}

}  // namespace
