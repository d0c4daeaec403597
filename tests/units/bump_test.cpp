// Dot3 bump mapping of a flat quad whose tangent space is the identity, with a
// flat normal map (127, 127, 255): what each of the three passes adds.
#include "unit_fixture.h"

#include <cmath>
#include <vector>

using zox_test::pixel_near;
using zox_test::read_pixel;
using zox_test::rgba;

namespace {

const rgba BLACK{0, 0, 0, 255};

void set_rgb(float* dst, float r, float g, float b) {
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = 1;
}

}  // namespace

class BumpMapping : public unit_gl_test {
protected:
    void SetUp() override {
        unit_gl_test::SetUp();
        if (HasFatalFailure()) return;
        colour = solid_texture(255, 255, 255);
        bump = solid_texture(127, 127, 255);
        camera.origin = zox_point(0, 0, 5);
        light.pos = zox_point(0, 0, 3);  // straight above the quad
        set_rgb(light.diffuse, 1, 0.5f, 0.25f);
        set_rgb(light.specular, 0, 0, 0);
    }
    // The quad with material white except for specular.
    void load(float spec_r, float spec_g, float spec_b) {
        zox_material m = plain_material(1, 1, 1);
        m.tex = 0;
        m.bump_tex = 1;
        set_rgb(m.specular, spec_r, spec_g, spec_b);
        ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {colour, bump})));
    }
    unsigned draw(unsigned frame, zox_light* main_light) {
        glClear(GL_COLOR_BUFFER_BIT);
        return unit.draw(false, &camera, main_light, frame, rot, place, false);
    }

    zox_texture colour, bump;
    zox_camera camera;
    zox_light light;
    zox_matrix3 rot;
    zox_point place;
};

TEST_F(BumpMapping, LightStraightAboveGivesTheFullDiffuseProduct) {
    load(0, 0, 0);
    glEnable(GL_LIGHTING);
    EXPECT_EQ(draw(1, &light), 2u);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 128, 64, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(5, 5), BLACK));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "lighting is put back on";

    // The vectors are in the vertex's tangent space, not normalised.
    const zox_vertex& v = unit.verts()[0];  // at (-0.5, -0.5, 0)
    EXPECT_EQ(v.ts_light, zox_point(0.5f, 0.5f, 3));
    EXPECT_EQ(v.ts_half, zox_point(0.5f, 0.5f, 4));
    EXPECT_EQ(v.ts_stamp, 1u);

    // What the passes leave: additive blending, units 1 to 3 off, unit 0 with the
    // colour map in combine mode.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(get_int(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(get_int(GL_BLEND_DST), GL_ONE);
    for (int u = 1; u < 4; ++u) {
        select_unit(u);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << u;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "unit " << u;
    }
    select_unit(0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(GLuint(get_int(GL_TEXTURE_BINDING_2D)), colour.tex_id);
    EXPECT_EQ(get_pointer(GL_TEXTURE_COORD_ARRAY_POINTER), field_address(v, offsetof(zox_vertex, u)));
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(BumpMapping, LightBehindTheSurfaceIsBlackInBothDot3Passes) {
    load(1, 1, 1);
    set_rgb(light.specular, 1, 1, 1);
    light.pos = zox_point(0, 0, -3);
    EXPECT_EQ(draw(1, &light), 2u);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), BLACK));
    EXPECT_EQ(unit.verts()[2].ts_light, zox_point(0, 0, -1));
    EXPECT_EQ(unit.verts()[2].ts_half, zox_point(0, 0, -1));
}

TEST_F(BumpMapping, SpecularPassAdds) {
    load(1, 1, 1);
    set_rgb(light.diffuse, 1, 0, 0);
    set_rgb(light.specular, 0, 0, 0.5f);
    draw(1, &light);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 0, 128, 255}));
}

TEST_F(BumpMapping, StampUpdatesEachVertexOncePerFrameNumber) {
    load(0, 0, 0);
    draw(5, &light);
    const zox_point above = unit.verts()[1].ts_light;
    // Moved behind within the same frame number: the vectors are kept.
    light.pos = zox_point(0, 0, -3);
    draw(5, &light);
    EXPECT_EQ(unit.verts()[1].ts_light, above);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 128, 64, 255}));
    // The next frame number recomputes them.
    draw(6, &light);
    EXPECT_EQ(unit.verts()[1].ts_light, zox_point(0, 0, -1));
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), BLACK));

    // Stamp 0 updates no vertex whose stamp is 0.
    test_unit fresh;
    zox_material m = plain_material(1, 1, 1);
    m.tex = 0;
    m.bump_tex = 1;
    ASSERT_TRUE(fresh.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {colour, bump})));
    fresh.draw(false, &camera, &light, 0, rot, place, false);
    EXPECT_EQ(fresh.verts()[1].ts_light, zox_point());
}

TEST_F(BumpMapping, LocalLightIsMovedIntoModelSpaceForTheCall) {
    load(0, 0, 0);
    // World -> model turns z round (a half turn about x) and shifts the origin:
    // the world position is behind the quad, the model position above it.
    rot = zox_matrix3(1, 0, 0, 0, -1, 0, 0, 0, -1);
    place = zox_point(0, 0, -10);
    zox_light local = light;
    local.pos = zox_point(0, 0, -13);  // model: rot * (0, 0, -3) = (0, 0, 3)
    struct {
        const char* name;
        bool first_set;
    } cases[] = {{"lights[0]", true}, {"bump_lights[0]", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zox_mesh& mesh = unit.mesh();
        for (int k = 0; k < 3; ++k) mesh.lights[k] = mesh.bump_lights[k] = nullptr;
        (c.first_set ? mesh.lights : mesh.bump_lights)[0] = &local;
        for (zox_vertex& v : unit.verts()) v.ts_stamp = 0;
        // No main light: the local light alone turns bump mapping on.
        EXPECT_EQ(draw(1, nullptr), 2u);
        EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 128, 64, 255}));
        EXPECT_EQ(unit.verts()[0].ts_light, zox_point(0.5f, 0.5f, 3));
        EXPECT_EQ(local.pos, zox_point(0, 0, -13)) << "the light's record is not changed";
    }
}

// The octree draws through draw_mesh with the application's lighting on: the
// passes give the same picture either way and leave lighting as they found it.
TEST_F(BumpMapping, DrawMeshHandsBumpMaterialsToTheBumpPasses) {
    load(0, 0, 0);
    zox_mesh& mesh = unit.mesh();
    for (const bool lit : {false, true}) {
        SCOPED_TRACE(lit ? "lighting on" : "lighting off");
        if (lit)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(unit.draw_mesh(false, &camera, &light, 3, &mesh, unit.mdata, &mesh.dbuf), 2u);
        EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 128, 64, 255}));
        EXPECT_EQ(glIsEnabled(GL_LIGHTING), lit ? GL_TRUE : GL_FALSE);
    }
    EXPECT_EQ(unit.verts()[0].ts_stamp, 3u);
}

// A bump map that did not load leaves the material as it would be without one:
// the same pixels, with lighting, colour map and all.
TEST_F(BumpMapping, MissingBumpMapDrawsLikeNoBumpMap) {
    set_rgb(light.ambient, 0.2f, 0.2f, 0.2f);
    const float pos[4] = {0, 0, 3, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light.diffuse);
    glEnable(GL_LIGHTING);
    const zox_texture stripes = make_texture(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    std::vector<uint8_t> pictures[2];
    for (int missing = 0; missing < 2; ++missing) {
        zox_material m = plain_material(1, 1, 1);
        m.tex = 0;
        m.bump_tex = missing ? 1 : -1;
        ASSERT_TRUE(
            unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {stripes, zox_texture()})));
        draw(1, &light);
        pictures[missing] = zox_test::read_pixels(0, 0, 64, 64);
    }
    EXPECT_TRUE(pixel_near(read_pixel(24, 32), rgba{255, 0, 0, 255}, 40)) << "lit and textured";
    EXPECT_EQ(pictures[1], pictures[0]);
}

// A colour map that did not load has no effect on the bump passes, as
// texturing with it has none elsewhere: the light still takes the material's
// colour, as if the map were white.
TEST_F(BumpMapping, MissingColourMapLeavesTheColourOfTheLight) {
    colour = zox_texture();
    load(0, 0, 0);
    draw(1, &light);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 128, 64, 255}));
}

// A normal map whose four texels lean towards their own corners of the quad
// (-u -v, +u -v, -u +v, +u +v): with the light off to one side, the texels that
// lean towards it are the bright ones, on both axes and both ways along each.
TEST_F(BumpMapping, BrightSideFollowsTheLightAlongUAndV) {
    const float a = 0.5f, c = std::sqrt(0.5f);
    auto enc = [](float v) { return uint8_t((v * 0.5f + 0.5f) * 255); };
    std::vector<uint8_t> px;
    for (float sv : {-1.0f, 1.0f})
        for (float su : {-1.0f, 1.0f}) px.insert(px.end(), {enc(su * a), enc(sv * a), enc(c), 255});
    bump = make_texture(2, 2, px);
    load(0, 0, 0);
    // Quadrant centres: (-u -v), (+u -v), (-u +v), (+u +v).
    const int at[4][2] = {{24, 24}, {40, 24}, {24, 40}, {40, 40}};
    struct {
        const char* name;
        zox_point pos;
        int bright[2];  // the quadrants leaning towards the light
    } cases[] = {{"+u", zox_point(2, 0, 3), {1, 3}},
                 {"-u", zox_point(-2, 0, 3), {0, 2}},
                 {"+v", zox_point(0, 2, 3), {2, 3}},
                 {"-v", zox_point(0, -2, 3), {0, 1}}};
    unsigned frame = 1;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        light.pos = k.pos;
        draw(frame++, &light);
        int value[4];
        for (int q = 0; q < 4; ++q) value[q] = read_pixel(at[q][0], at[q][1]).r;
        for (int q = 0; q < 4; ++q) {
            const bool bright = q == k.bright[0] || q == k.bright[1];
            for (int o = 0; o < 4; ++o) {
                if (bright && o != k.bright[0] && o != k.bright[1]) {
                    EXPECT_GT(value[q], value[o] + 60) << "quadrant " << q << " against " << o;
                }
            }
        }
    }
}

// The ambient pass adds the colour map times material ambient times light
// ambient, so a face turned away from the light is not black.
TEST_F(BumpMapping, AmbientPassLightsFacesTurnedAway) {
    zox_material m = plain_material(1, 1, 1);
    m.tex = 0;
    m.bump_tex = 1;
    set_rgb(m.ambient, 1, 0.5f, 1);
    colour = solid_texture(255, 255, 128);
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(-0.5f, -0.5f, 0.5f, 0.5f, 0, 0), {m}, {colour, bump})));
    light.pos = zox_point(0, 0, -3);
    set_rgb(light.ambient, 0.5f, 0.5f, 0.5f);
    draw(1, &light);
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{128, 64, 64, 255}));
}
