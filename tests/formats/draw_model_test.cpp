// zox_unit::load_model draws an OBJ and a .glb with their textures: each file a
// textured square over the middle of the view, read back texel by texel.
#include "model_files.h"
#include "support/test_util.h"
#include "tests/units/unit_fixture.h"

#include <string>

using zox_test::pixel_near;
using zox_test::read_pixel;
using zox_test::rgba;

namespace {

class DrawModel : public unit_gl_test {};

TEST_F(DrawModel, ObjAndGlbAreDrawnWithTheirTextures) {
    zox_test::temp_dir dir;
    formats::write_textured_quad(dir.path());  // quad.png and quad.mtl
    const std::string obj =
        "mtllib quad.mtl\nv -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tex\nf 1/1 2/2 3/3 4/4\n";
    zox_test::write_bytes(dir.file("centred.obj"), obj.data(), obj.size());
    // The glTF square spans (0, 0) to (1, 1); its node moves it to the middle.
    formats::gltf_doc doc = formats::quad_with_embedded_png("", formats::small_png());
    doc.json.replace(doc.json.find("{\"mesh\":0}"), 10, "{\"mesh\":0,\"translation\":[-0.5,-0.5,0]}");
    zox_test::write_bytes(dir.file("centred.glb"), formats::glb(doc));
    for (const char* name : {"centred.obj", "centred.glb"}) {
        SCOPED_TRACE(name);
        zox_test::reset_gl_state();
        bool ok = false;
        zox_test::capture_stdout([&] { ok = unit.load_model(dir.file(name).c_str(), "", 0); });
        ASSERT_TRUE(ok);
        // Lighting off: the texels are modulated by the current colour, white.
        glColor4f(1, 1, 1, 1);
        EXPECT_GT(unit.draw(false, nullptr, nullptr, 1, identity, origin, false), 0u);
        // Bottom row red, green; top row blue, white (mipmaps and repeat
        // blend in a little of the neighbours).
        EXPECT_TRUE(pixel_near(read_pixel(24, 24), rgba{255, 0, 0, 255}, 24));
        EXPECT_TRUE(pixel_near(read_pixel(40, 24), rgba{0, 255, 0, 255}, 24));
        EXPECT_TRUE(pixel_near(read_pixel(24, 40), rgba{0, 0, 255, 255}, 24));
        EXPECT_TRUE(pixel_near(read_pixel(40, 40), rgba{255, 255, 255, 255}, 24));
        EXPECT_TRUE(pixel_near(read_pixel(4, 4), rgba{0, 0, 0, 255})) << "outside the square";
    }
}

}  // namespace
