// Drawing units in the headless context: plain, lit, textured and outline
// meshes, and one mesh from a buffer of the caller's.
#include "unit_fixture.h"

using zox_test::pixel_near;
using zox_test::read_pixel;
using zox_test::rgba;

namespace {

const rgba BLACK{0, 0, 0, 255};

// GL_LIGHT0 as an application sets it: white, shining along -z onto a quad that
// faces +z, no ambient.
void set_light0() {
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, dir[4] = {0, 0, 1, 0};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
}

}  // namespace

class UnitDraw : public unit_gl_test {
protected:
    unsigned draw(zox_light* light, bool cx = false, zox_camera* camera = nullptr) {
        return unit.draw(false, camera, light, ++frame, identity, origin, cx);
    }
    unsigned frame = 0;
};

TEST_F(UnitDraw, PlainQuadIsLitByLight0AndLightNullSwitchesOnlyLight0) {
    ASSERT_TRUE(
        unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {plain_material(0.8f, 0.2f, 0.1f)})));
    set_light0();
    zox_light light;  // only its presence matters outside bump mapping
    glEnable(GL_LIGHTING);

    EXPECT_EQ(draw(&light), 2u);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{204, 51, 26, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(5, 5), BLACK)) << "outside the quad";
    // The arrays are views of the unit's own vertices, stride 84.
    const zox_vertex& v0 = unit.verts()[0];
    EXPECT_EQ(get_pointer(GL_VERTEX_ARRAY_POINTER), field_address(v0, offsetof(zox_vertex, pos)));
    EXPECT_EQ(get_pointer(GL_NORMAL_ARRAY_POINTER), field_address(v0, offsetof(zox_vertex, normal)));
    EXPECT_EQ(get_int(GL_VERTEX_ARRAY_STRIDE), 84);
    EXPECT_EQ(get_int(GL_NORMAL_ARRAY_STRIDE), 84);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));

    // Without a light: GL_LIGHT0 off, lighting left on, so the quad is black.
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(draw(nullptr), 2u);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), BLACK));

    // With lighting off the list's current colour shows, and lighting stays off.
    glDisable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{204, 51, 26, 255}));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(UnitDraw, TexturedQuadShowsTheTexelsModulated) {
    // 2 x 2 texels, bottom row first: red, green / blue, white.
    const zox_texture tex = make_texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    zox_material m = plain_material(1, 1, 1);
    m.tex = 0;
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {tex})));

    // Lighting off: the texels are modulated by the current colour. Start from
    // other units to see the unit set up chosen by the draw.
    glColor4f(0.5f, 1, 1, 1);
    zox_gl::glActiveTexture(GL_TEXTURE2);
    zox_gl::glClientActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(draw(nullptr), 2u);
    EXPECT_TRUE(pixel_near(read_pixel(24, 24), rgba{128, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(40, 24), rgba{0, 255, 0, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(24, 40), rgba{0, 0, 255, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(40, 40), rgba{128, 255, 255, 255}));

    EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(get_int(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), tex.tex_id);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(get_pointer(GL_TEXTURE_COORD_ARRAY_POINTER), field_address(unit.verts()[0], offsetof(zox_vertex, u)));
    EXPECT_EQ(get_int(GL_TEXTURE_COORD_ARRAY_SIZE), 2);
    EXPECT_EQ(get_int(GL_TEXTURE_COORD_ARRAY_STRIDE), 84);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(UnitDraw, UntexturedMeshAfterATexturedOneKeepsTheCoordinatesInItsOwnVertices) {
    // The textured mesh has 4 vertices, the plain one after it 40: a coordinate
    // array still pointing at the first would be read far past its end.
    zox_mdata model = one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0),
                                     {plain_material(1, 1, 1), plain_material(0, 1, 0)}, {solid_texture(255, 0, 0)});
    model.materials[0].tex = 0;
    std::vector<zox_vertex> many;
    for (int i = 0; i < 40; ++i) many.push_back(vertex(-0.9f + 0.04f * i, -0.9f, 0));
    many.push_back(vertex(0.9f, 0.9f, 0));
    model.meshes.push_back(make_mesh(many, {face(0, 39, 40)}, 1));
    model.meshes.push_back(make_mesh(many, {face(0, 39, 40)}, -1));
    ASSERT_TRUE(unit.prepare(model));

    EXPECT_EQ(draw(nullptr), 4u);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "the array stays on, as drawing promises";
    EXPECT_EQ(get_pointer(GL_TEXTURE_COORD_ARRAY_POINTER), field_address(unit.verts(2)[0], offsetof(zox_vertex, u)));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));

    zox_draw_buffer& buf = unit.mesh(1).dbuf;
    EXPECT_EQ(unit.draw_mesh(false, nullptr, nullptr, 1, &unit.mesh(1), nullptr, &buf), 1u);
    EXPECT_EQ(get_pointer(GL_TEXTURE_COORD_ARRAY_POINTER), field_address(unit.verts(1)[0], offsetof(zox_vertex, u)));
}

TEST_F(UnitDraw, BumpMaterialWithoutCameraOrLightIsDrawnTextured) {
    const zox_texture colour = solid_texture(255, 255, 255), bump = solid_texture(127, 127, 255);
    zox_material m = plain_material(1, 1, 1);
    m.tex = 0;
    m.bump_tex = 1;
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {colour, bump})));
    zox_camera camera;
    zox_light light;
    light.pos = zox_point(0, 0, 3);
    struct {
        const char* name;
        zox_camera* camera;
        zox_light* light;
    } cases[] = {{"no camera", nullptr, &light}, {"no light at all", &camera, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        glColor4f(0, 0.5f, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(unit.draw(false, c.camera, c.light, 1, identity, origin, false), 2u);
        EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{0, 128, 255, 255}));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
        EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), colour.tex_id);
        EXPECT_EQ(unit.verts()[0].ts_stamp, 0u) << "no bump pass ran";
    }
}

TEST_F(UnitDraw, OutlineDrawsWhiteEdgesAndCountsFaces) {
    // Pixel-centre coordinates: x, y in [0, 64] map one to one onto the viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 64, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    zox_mesh square = quad_mesh(8.5f, 8.5f, 40.5f, 40.5f, 0, 0);
    ASSERT_TRUE(unit.prepare(one_mesh_model(square, {plain_material(1, 0, 0)})));
    glEnable(GL_LIGHTING);
    glLineWidth(4);
    zox_light light;

    EXPECT_EQ(draw(&light, true), 2u);
    EXPECT_TRUE(unit.cx_mode);
    EXPECT_EQ(unit.mesh().dbuf.count, 12u);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    const rgba WHITE{255, 255, 255, 255};
    EXPECT_TRUE(pixel_near(read_pixel(24, 8), WHITE)) << "bottom edge";
    EXPECT_TRUE(pixel_near(read_pixel(40, 24), WHITE)) << "right edge";
    EXPECT_TRUE(pixel_near(read_pixel(24, 40), WHITE)) << "top edge";
    EXPECT_TRUE(pixel_near(read_pixel(8, 24), WHITE)) << "left edge";
    EXPECT_TRUE(pixel_near(read_pixel(24, 24), WHITE)) << "the diagonal of both faces";
    // One pixel wide, nothing inside.
    EXPECT_TRUE(pixel_near(read_pixel(24, 9), BLACK));
    EXPECT_TRUE(pixel_near(read_pixel(24, 7), BLACK));
    EXPECT_TRUE(pixel_near(read_pixel(24, 25), BLACK));
    EXPECT_TRUE(pixel_near(read_pixel(32, 16), BLACK));
    EXPECT_TRUE(pixel_near(read_pixel(16, 32), BLACK));

    // Back to triangles: the buffer is rebuilt and the quad drawn filled.
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    EXPECT_EQ(draw(&light, false), 2u);
    EXPECT_FALSE(unit.cx_mode);
    const zox_draw_buffer& buf = unit.mesh().dbuf;
    EXPECT_EQ(std::vector<uint32_t>(buf.indices, buf.indices + buf.count), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(pixel_near(read_pixel(32, 16), rgba{255, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(16, 32), rgba{255, 0, 0, 255}));
}

TEST_F(UnitDraw, NothingToDrawReturnsZero) {
    zox_light light;
    EXPECT_EQ(draw(&light), 0u) << "no model";
    EXPECT_EQ(draw(&light, true), 0u) << "no model, outline";
    EXPECT_TRUE(unit.cx_mode) << "the outline flag is still recorded";

    zox_mdata model;
    model.meshes.push_back(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f));
    model.meshes.push_back(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(unit.prepare(model));
    glColor3f(1, 1, 1);
    for (zox_mesh& m : unit.mdata->meshes) m.dbuf.count = 0;  // as the octree leaves hidden meshes
    EXPECT_EQ(draw(&light), 0u);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), BLACK));

    // One mesh back: only its triangles count, and a mesh without material keeps
    // the current colour.
    unit.mesh(1).dbuf.count = 3;
    EXPECT_EQ(draw(&light), 1u);
    EXPECT_TRUE(pixel_near(read_pixel(40, 24), rgba{255, 255, 255, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(24, 40), BLACK)) << "the second triangle is not drawn";
}

TEST_F(UnitDraw, DrawMeshUsesTheCallersBufferAndSwitchesLighting) {
    ASSERT_TRUE(
        unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {plain_material(0.8f, 0.2f, 0.1f)})));
    set_light0();
    glEnable(GL_LIGHT0);
    zox_light light;
    uint32_t second_face[3] = {0, 2, 3};
    zox_draw_buffer buf;
    buf.count = 3;
    buf.indices = second_face;

    EXPECT_EQ(unit.draw_mesh(false, nullptr, &light, 1, &unit.mesh(), unit.mdata, &buf), 1u);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(pixel_near(read_pixel(24, 40), rgba{204, 51, 26, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(40, 24), BLACK)) << "the first face is not in the buffer";

    EXPECT_EQ(unit.draw_mesh(false, nullptr, nullptr, 2, &unit.mesh(), unit.mdata, &buf), 1u);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    buf.count = 0;
    EXPECT_EQ(unit.draw_mesh(false, nullptr, &light, 3, &unit.mesh(), unit.mdata, &buf), 0u);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}
