// What load_texture hands gluBuild2DMipmaps: GLU's scaling of a size that is
// not a power of two reads one pixel past the image, so the buffer must be
// readable there. This binary interposes gluBuild2DMipmaps to look at each
// call's buffer before passing it on; under AddressSanitizer the bytes past an
// allocation are poisoned, which makes the check exact.
#include <zox/textures.h>

#include "support/gl_context.h"
#include "support/test_util.h"
#include "support/tga_file.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#if defined(ZOX_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include <string>
#include <vector>

namespace {

struct mipmap_call {
    int width = 0, height = 0;
    bool readable_past_image = false;
};
std::vector<mipmap_call> calls;

}  // namespace

extern "C" GLint gluBuild2DMipmaps(GLenum target, GLint internal_format, GLsizei width, GLsizei height, GLenum format,
                                   GLenum type, const void* data) {
    typedef GLint (*build_fn)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    static const build_fn real = reinterpret_cast<build_fn>(dlsym(RTLD_NEXT, "gluBuild2DMipmaps"));
    mipmap_call c;
    c.width = width;
    c.height = height;
#if defined(ZOX_TEST_ASAN)
    if (format == GL_RGBA && type == GL_UNSIGNED_BYTE && width > 0 && height > 0)
        c.readable_past_image = !__asan_region_is_poisoned(const_cast<void*>(data), size_t(width) * height * 4 + 4);
#endif
    calls.push_back(c);
    return real(target, internal_format, width, height, format, type, data);
}

class MipmapInput : public zox_test::GLTest {};

TEST_F(MipmapInput, ImagesOfAnySizeAreReadablePastTheirLastPixel) {
#if !defined(ZOX_TEST_ASAN)
    GTEST_SKIP() << "needs AddressSanitizer to see where an allocation ends";
#endif
    zox_test::temp_dir dir(true);
    const struct { int w, h; } sizes[] = {{2, 40}, {1, 3}, {5, 3}, {64, 64}, {300, 1}};
    for (const auto& s : sizes) {
        tga_file::image t;
        t.width = uint16_t(s.w);
        t.height = uint16_t(s.h);
        t.data.assign(size_t(s.w) * s.h * 3, 0x80);
        const std::string name = "pad" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".tga";
        zox_test::write_bytes(dir.file(name), tga_file::bytes(t));
        calls.clear();
        unsigned short w = 0, h = 0;
        const std::string out = zox_test::capture_stdout(
            [&] { EXPECT_NE(load_texture(name.c_str(), &w, &h, true, true), 0u); });
        ASSERT_EQ(calls.size(), 1u) << out;
        EXPECT_EQ(calls[0].width, s.w);
        EXPECT_EQ(calls[0].height, s.h);
        EXPECT_TRUE(calls[0].readable_past_image) << s.w << " x " << s.h;
    }
}
