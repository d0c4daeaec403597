// load_texture in the headless context: what reaches OpenGL (levels, sizes,
// wrap modes, binding), the cache, the search directories, names made on other
// systems, and the exact lines printed. The cache lives for the whole process,
// so every test uses names of its own.
#include <zox/textures.h>

#include "textures/texture_loader.h"

#include "gif_ref.h"
#include "png_ref.h"
#include "support/jpeg_write.h"
#include "support/gl_context.h"
#include "support/test_util.h"
#include "texture_fixture.h"
#include "support/tga_file.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace texture_fixture;

load_result load(const std::string& name, bool repeat_s = true, bool repeat_t = true) {
    load_result r;
    r.out = zox_test::capture_stdout(
        [&] { r.id = load_texture(name.c_str(), &r.width, &r.height, repeat_s, repeat_t); });
    return r;
}

GLint bound_2d() {
    GLint id = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
    return id;
}

GLint tex_param(GLenum pname) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    return v;
}

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

class Texture : public zox_test::GLTest {};

}  // namespace

TEST_F(Texture, UploadsEveryMipmapLevelAndLeavesItBound) {
    zox_test::temp_dir dir(true);
    put("up.tga", tga24(4, 2));
    const load_result r = load("up.tga", true, false);
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, "Trying: `./up.tga'\n" + created(r, "up.tga", 4, 2));
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(bound_2d(), GLint(r.id));
    EXPECT_TRUE(glIsTexture(r.id));

    // Level 0 holds the picture bottom row first; then 2 x 1 and 1 x 1.
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), tga24_rgba(4, 2));
    const int sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
    for (int level = 0; level < 3; ++level) {
        int w, h;
        zox_test::texture_level_size(GL_TEXTURE_2D, level, &w, &h);
        EXPECT_EQ(w, sizes[level][0]) << "level " << level;
        EXPECT_EQ(h, sizes[level][1]) << "level " << level;
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_RGBA) << "level " << level;
    }
    const bytes_t top = zox_test::read_texture(GL_TEXTURE_2D, 2);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[3], 255);

    EXPECT_EQ(tex_param(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(tex_param(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(tex_param(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    GLint align = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 4) << "the caller's unpack alignment comes back";
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));

    const texture_cache_entry* e = find_cached_texture("up.tga");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, texture_cache) << "newest first";
    EXPECT_EQ(e->path, "./up.tga");
    EXPECT_EQ(e->tex_id, r.id);
    EXPECT_EQ(e->width, 4);
    EXPECT_EQ(e->pixels, nullptr) << "OpenGL holds the pixels; the cache keeps none";
    // What the public lookup tells of it.
    zox_texture_file f;
    ASSERT_TRUE(find_texture("up.tga", &f));
    EXPECT_EQ(f.path, std::string("./up.tga"));
    EXPECT_EQ(f.width, 4);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.tex_id, r.id);
    EXPECT_FALSE(find_texture("UP.tga", &f)) << "the name exactly as given";
}

// The size pointers may be null when the caller does not want the size.
TEST_F(Texture, SizePointersMayBeNull) {
    zox_test::temp_dir dir(true);
    put("nosize.tga", tga24(2, 2));
    unsigned id = 0;
    zox_test::capture_stdout([&] { id = load_texture("nosize.tga", nullptr, nullptr, true, true); });
    EXPECT_NE(id, 0u);
    EXPECT_EQ(load_texture("nosize.tga", nullptr, nullptr, true, true), id) << "the cache hit too";
}

TEST_F(Texture, WrapFlagsChooseRepeatOrClamp) {
    zox_test::temp_dir dir(true);
    put("wrap.tga", tga24(2, 2));
    const struct {
        const char* name;
        bool s, t;
    } rows[] = {{"wrap.tga", false, true}, {"./wrap.tga", false, false}, {"./././wrap.tga", true, true}};
    for (const auto& row : rows) {
        const load_result r = load(row.name, row.s, row.t);
        ASSERT_NE(r.id, 0u) << r.out;
        EXPECT_EQ(tex_param(GL_TEXTURE_WRAP_S), row.s ? GL_REPEAT : GL_CLAMP) << row.name;
        EXPECT_EQ(tex_param(GL_TEXTURE_WRAP_T), row.t ? GL_REPEAT : GL_CLAMP) << row.name;
    }
}

TEST_F(Texture, CacheHitPrintsNothingAndKeepsTheFirstLoad) {
    zox_test::temp_dir dir(true);
    put("hit.tga", tga24(2, 4));
    const load_result first = load("hit.tga", true, true);
    ASSERT_NE(first.id, 0u);
    std::filesystem::remove("hit.tga");  // a hit never looks at the file again
    glBindTexture(GL_TEXTURE_2D, 0);
    const load_result again = load("hit.tga", false, false);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.width, 2);
    EXPECT_EQ(again.height, 4);
    EXPECT_EQ(bound_2d(), GLint(first.id));
    EXPECT_EQ(tex_param(GL_TEXTURE_WRAP_S), GL_REPEAT) << "wrap modes stay those of the first load";
    EXPECT_EQ(tex_param(GL_TEXTURE_WRAP_T), GL_REPEAT);
}

TEST_F(Texture, SpellingsOfOneFileAreTwoTextures) {
    zox_test::temp_dir dir(true);
    put("brick.tga", tga24(2, 2));
    const load_result lower = load("brick.tga");
    const load_result upper = load("BRICK.TGA");  // found by letter case alone
    ASSERT_NE(lower.id, 0u) << lower.out;
    ASSERT_NE(upper.id, 0u) << upper.out;
    EXPECT_NE(lower.id, upper.id);
    EXPECT_EQ(upper.out, "Trying: `./BRICK.TGA'\n" + created(upper, "BRICK.TGA", 2, 2));
    EXPECT_EQ(find_cached_texture("BRICK.TGA")->path, "./brick.tga");
}

TEST_F(Texture, FileOnlyUnderDataIsFoundThere) {
    zox_test::temp_dir dir(true);
    put("Data/d.tga", tga24(2, 2, 5));
    const load_result r = load("d.tga");
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, "Trying: `./d.tga'\nTrying: `Data/d.tga'\n" + created(r, "d.tga", 2, 2));
    EXPECT_EQ(find_cached_texture("d.tga")->path, "Data/d.tga");
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), tga24_rgba(2, 2, 5));
}

TEST_F(Texture, AlphaReachesOpenGLPremultiplied) {
    zox_test::temp_dir dir(true);
    tga_file::image t;
    t.depth = 32;
    t.descriptor = 0x08;
    t.data = {255, 128, 0, 128};
    put("alpha.tga", tga_file::bytes(t));
    const load_result r = load("alpha.tga");
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), bytes_t({0, 64, 128, 128}));
}

// An RGBA PNG and a GIF with a transparent index reach OpenGL as RGBA, bottom
// row first, premultiplied like a TGA's alpha (trunc(c * a / 255), by hand).
TEST_F(Texture, RgbaPngAndGifReachOpenGLPremultiplied) {
    zox_test::temp_dir dir(true);
    // Top row: half-transparent (201, 100, 50), clear; bottom: opaque (1, 2, 3), 128 grey at 64.
    ASSERT_TRUE(png_ref::write("alpha.png", 2, 2, 4, {201, 100, 50, 128, 9, 9, 9, 0, 1, 2, 3, 255, 128, 128, 128, 64}));
    load_result r = load("alpha.png");
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, "Trying: `./alpha.png'\n" + created(r, "alpha.png", 2, 2));
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0),
              bytes_t({1, 2, 3, 255, 32, 32, 32, 64, 100, 50, 25, 128, 0, 0, 0, 0}));

    gif_ref::file f;
    f.screen_width = 2;
    f.screen_height = 2;
    f.global_table = {{200, 10, 20}, {30, 210, 40}};
    gif_ref::frame fr;
    fr.width = 2;
    fr.height = 2;
    fr.transparent = 1;
    fr.indices = {0, 1, 1, 0};
    f.frames.push_back(fr);
    put("clear.gif", gif_ref::write(f));
    r = load("clear.gif");
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0),
              bytes_t({0, 0, 0, 0, 200, 10, 20, 255, 200, 10, 20, 255, 0, 0, 0, 0}));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

// A CMYK JPEG with Adobe's inverted inks reaches OpenGL as opaque RGB, bottom
// row first, from a file and from memory (an image inside a model file): the
// top 8 rows red (C = 255 no ink, K = 255 no black), the bottom 8 blue.
TEST_F(Texture, CmykJpegReachesOpenGLAsRgb) {
    zox_test::temp_dir dir(true);
    bytes_t px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px.insert(px.end(), {uint8_t(y < 8 ? 255 : 0), 0, uint8_t(y < 8 ? 0 : 255), 255});
    const bytes_t jpeg = zox_test::jpeg_bytes(16, 16, 4, px, 100);
    put("cmyk.jpg", jpeg);
    const load_result r = load("cmyk.jpg");
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, "Trying: `./cmyk.jpg'\n" + created(r, "cmyk.jpg", 16, 16));
    load_result m;
    m.out = zox_test::capture_stdout([&] {
        m.id = load_texture_from_memory("cmyk.glb#image0", jpeg.data(), jpeg.size(), false, 0, &m.width, &m.height,
                                        true, true);
    });
    ASSERT_NE(m.id, 0u) << m.out;
    EXPECT_NE(m.id, r.id);
    for (unsigned id : {r.id, m.id}) {
        glBindTexture(GL_TEXTURE_2D, id);
        const bytes_t texels = zox_test::read_texture(GL_TEXTURE_2D, 0);
        ASSERT_EQ(texels.size(), 16u * 16 * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            const bool top = i >= texels.size() / 2;
            const uint8_t want[4] = {uint8_t(top ? 255 : 0), 0, uint8_t(top ? 0 : 255), 255};
            for (int c = 0; c < 4; ++c) ASSERT_NEAR(texels[i + c], want[c], 2) << "texel " << i / 4 << " of " << id;
        }
    }
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

// Each refusal: its exact lines, 0, nothing cached, and the same again on a
// second request.
TEST_F(Texture, RefusalsPrintTheirLines) {
    zox_test::temp_dir dir(true);
    // A GIF without a colour table: indices that name no colours.
    put("anim.gif",
        {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B});
    put("Data/broken.tga", {0, 0, 2});
    const struct {
        const char* name;
        std::string out;
    } rows[] = {
        {"maps.old/brick", "Not supported image format...\n!! Unrecognize type of image `maps.old/brick'~\n"},
        {"brick.tif", "Not supported image format...\n!! Unrecognize type of image `brick.tif'~\n"},
        {"missing.tga",
         "Trying: `./missing.tga'\nTrying: `Data/missing.tga'\n"
         "!! Couldn't load texture `missing.tga'~\n"},
        {"broken.tga",
         "Trying: `./broken.tga'\nTrying: `Data/broken.tga'\n"
         "!! Couldn't load texture `broken.tga'~\n"},
        {"missing.jpg",
         "Trying: `./missing.jpg'\nFail to load in image\nTrying: `Data/missing.jpg'\n"
         "Fail to load in image\n!! Couldn't load texture `missing.jpg'~\n"},
        {"anim.gif",
         "Trying: `./anim.gif'\nThe image is not in RGB\nTrying: `Data/anim.gif'\n"
         "Fail to load in image\n!! Couldn't load texture `anim.gif'~\n"},
    };
    for (const auto& row : rows) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const load_result r = load(row.name);
            EXPECT_EQ(r.id, 0u) << row.name;
            EXPECT_EQ(r.out, row.out) << row.name << ", attempt " << attempt;
            EXPECT_EQ(find_cached_texture(row.name), nullptr) << row.name;
        }
    }
    // The size the last reader called reported is written.
    const load_result r = load("anim.gif");
    EXPECT_EQ(r.width, 0) << "the last reader called found nothing under Data";
}

// Names as model files from other systems write them: '\' separators, other
// letter case, drives and folders of the machine that made them.
TEST_F(Texture, NamesFromOtherSystems) {
    zox_test::temp_dir outside;  // a directory next to the working one
    zox_test::write_bytes(outside.file("outside.tga"), tga24(2, 2));
    zox_test::temp_dir dir(true);
    put("Textures/Walls/brick.tga", tga24(2, 2, 1));
    put("Data/brick2.tga", tga24(2, 2, 2));
    put("Data/deep.tga", tga24(2, 2, 3));
    const std::string up = "../" + std::filesystem::path(outside.path()).filename().string() + "/outside.tga";
    const struct {
        std::string name;
        std::string trying;  // the directories tried, one "Trying" line each
        std::string path;    // where the image was found; empty: not found
    } rows[] = {
        {"textures\\walls\\BRICK.TGA", "./textures/walls/BRICK.TGA", "./Textures/Walls/brick.tga"},
        {"C:\\3DS\\MAPS\\BRICK2.TGA", "./BRICK2.TGA Data/BRICK2.TGA", "Data/brick2.tga"},
        {"d:brick2.tga", "./brick2.tga Data/brick2.tga", "Data/brick2.tga"},
        {"maps\\deep.tga", "./maps/deep.tga Data/maps/deep.tga ./deep.tga Data/deep.tga", "Data/deep.tga"},
        {up, "./outside.tga Data/outside.tga", ""},
        {outside.file("outside.tga"), "./outside.tga Data/outside.tga", ""},
        {"Data\\..\\..\\x\\brick2.tga", "./brick2.tga Data/brick2.tga", "Data/brick2.tga"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const load_result r = load(row.name);
        std::string want;
        std::string rest = row.trying + " ";
        for (size_t sp; (sp = rest.find(' ')) != std::string::npos; rest.erase(0, sp + 1))
            want += "Trying: `" + rest.substr(0, sp) + "'\n";
        if (row.path.empty()) {
            EXPECT_EQ(r.id, 0u);
            EXPECT_EQ(r.out, want + "!! Couldn't load texture `" + row.name + "'~\n");
            continue;
        }
        ASSERT_NE(r.id, 0u) << r.out;
        EXPECT_EQ(r.out, want + created(r, row.name, 2, 2));
        const texture_cache_entry* e = find_cached_texture(row.name.c_str());  // keyed as given
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->path, row.path);
    }
}

TEST_F(Texture, PathLongerThanTheLimitIsNotOpened) {
    zox_test::temp_dir dir(true);
    const std::string name = std::string(230, 'n') + ".tga";
    put(name, tga24(2, 2));
    const load_result r = load(name);
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(r.out, "Trying: `" + ("./" + name).substr(0, 199) + "'\nTrying: `" + ("Data/" + name).substr(0, 199) +
                         "'\n!! Couldn't load texture `" + name + "'~\n");
}

// The textures that the real 3DS files name, spelled as the files spell them.
TEST_F(Texture, RealTexturesOfThe3dsFiles) {
    ZOX_REQUIRE_SHARED_DATA();
    const std::string models = zox_test::shared_data_dir() + "/3ds";
    zox_test::temp_dir dir(true);
    std::filesystem::create_directory_symlink(models, "Data");

    load_result r = load("CWALL02.JPG");
    ASSERT_NE(r.id, 0u) << r.out;
    EXPECT_EQ(r.out, "Trying: `./CWALL02.JPG'\nFail to load in image\nTrying: `Data/CWALL02.JPG'\n" +
                         created(r, "CWALL02.JPG", 800, 446));
    EXPECT_EQ(r.width, 800);
    EXPECT_EQ(r.height, 446);
    EXPECT_EQ(find_cached_texture("CWALL02.JPG")->path, "Data/CWALL02.jpg");
    // GLU scales a size that is not a power of two; the chain still ends at 1 x 1.
    int w, h, level = 0;
    zox_test::texture_level_size(GL_TEXTURE_2D, 0, &w, &h);
    EXPECT_TRUE(power_of_two(w) && power_of_two(h)) << w << " x " << h;
    while (w > 1 || h > 1) zox_test::texture_level_size(GL_TEXTURE_2D, ++level, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);

    // 512 x 512 goes up unscaled: level 0 is the PNG, bottom row first.
    r = load("TEST.PNG");
    ASSERT_NE(r.id, 0u) << r.out;
    int pw = 0, ph = 0;
    bytes_t ref;
    ASSERT_TRUE(png_ref::read(models + "/test.png", &pw, &ph, &ref));
    const bytes_t level0 = zox_test::read_texture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(level0.size(), ref.size());
    for (int y = 0; y < ph; ++y)
        ASSERT_TRUE(std::equal(level0.begin() + size_t(y) * pw * 4, level0.begin() + size_t(y + 1) * pw * 4,
                               ref.begin() + size_t(ph - 1 - y) * pw * 4))
            << "row " << y;

    r = load("BERETTA_.JPG");  // named by cubes_with_alpha.3DS, not among the files
    EXPECT_EQ(r.id, 0u);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

// release_textures empties the cache and deletes the textures; in a new context
// the same name is read again and gives a working texture.
TEST_F(Texture, ReleaseTexturesForANewContext) {
    zox_test::temp_dir dir(true);
    put("again.tga", tga24(2, 2));
    const load_result first = load("again.tga");
    ASSERT_NE(first.id, 0u);
    release_textures();
    EXPECT_EQ(texture_cache, nullptr);
    EXPECT_FALSE(glIsTexture(first.id));

    ASSERT_TRUE(zox_test::renew_gl_context());
    zox_test::reset_gl_state();
    const load_result again = load("again.tga");
    ASSERT_NE(again.id, 0u);
    EXPECT_NE(again.out.find("Created texture"), std::string::npos) << "read from the file again";
    EXPECT_TRUE(glIsTexture(again.id));
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), tga24_rgba(2, 2));
}
