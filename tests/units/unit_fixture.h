// Shared by the unit tests: a unit that takes hand-built models and opens its
// protected parts, small mesh and material builders, and the GL fixture.
#ifndef ZOX_TEST_UNITS_FIXTURE_H
#define ZOX_TEST_UNITS_FIXTURE_H

#include <zox/camera.h>
#include <zox/textures.h>
#include <zox/units.h>

#include "support/gl_context.h"
#include "support/gl_texture.h"
#include "support/model_builders.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

class test_unit : public zox_test::built_unit {
public:
    using zox_unit::after_create_mdata;
    using zox_unit::bounding_box;
    using zox_unit::calculate_tangent_space;
    using zox_unit::change_cxmode;
    using zox_unit::create_mtl_dp;
    using zox_unit::cur_frame;
    using zox_unit::cx_mode;
    using zox_unit::dist_from_mesh;
    using zox_unit::draw_bump;
    using zox_unit::draw_cx;
    using zox_unit::frame_count;
    using zox_unit::frame_lists;
    using zox_unit::mdata;

    // adopt, then the preparation a loader does.
    bool prepare(zox_mdata model) {
        adopt(std::move(model));
        return built_unit::prepare();
    }
    zox_mesh& mesh(size_t i = 0) { return mdata->meshes[i]; }
    std::vector<zox_vertex>& verts(size_t i = 0) { return mdata->meshes[i].frames[0].vertices; }
    zox_material& material(size_t i = 0) { return mdata->materials[i]; }
};

using zox_test::face;
using zox_test::make_mesh;
using zox_test::vertex;

// A square from (x0, y0) to (x1, y1) at height z facing +z, texture coordinates
// (0, 0) to (1, 1) along x and y (so its tangent space is the identity): two
// counter-clockwise triangles (0 1 2) and (0 2 3).
inline zox_mesh quad_mesh(float x0, float y0, float x1, float y1, float z = 0, int mtl = -1) {
    return make_mesh({vertex(x0, y0, z, 0, 0), vertex(x1, y0, z, 1, 0), vertex(x1, y1, z, 1, 1),
                      vertex(x0, y1, z, 0, 1)},
                     {face(0, 1, 2), face(0, 2, 3)}, mtl);
}

// DEFAULT_MTL with the given diffuse colour, black ambient and specular, no maps.
inline zox_material plain_material(float r, float g, float b) {
    zox_material m = zox_material::DEFAULT_MTL;
    const float d[4] = {r, g, b, 1}, black[4] = {0, 0, 0, 1};
    for (int k = 0; k < 4; ++k) {
        m.diffuse[k] = d[k];
        m.ambient[k] = black[k];
        m.specular[k] = black[k];
    }
    return m;
}

inline zox_mdata one_mesh_model(zox_mesh mesh, std::vector<zox_material> materials = {},
                                std::vector<zox_texture> textures = {}) {
    zox_mdata m;
    m.meshes.push_back(std::move(mesh));
    m.materials = std::move(materials);
    m.textures = std::move(textures);
    return m;
}

using zox_test::make_texture;

inline zox_texture solid_texture(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {r, g, b, 255});
    return make_texture(2, 2, px);
}

inline const void* field_address(const zox_vertex& v, size_t offset) {
    return reinterpret_cast<const char*>(&v) + offset;
}

using zox_test::get_int;

inline void* get_pointer(GLenum e) {
    void* p = nullptr;
    glGetPointerv(e, &p);
    return p;
}

// Both texture-unit selectors, through the real entry points.
inline void select_unit(int unit) {
    zox_gl::glActiveTexture(GL_TEXTURE0 + unit);
    zox_gl::glClientActiveTexture(GL_TEXTURE0 + unit);
}

// A GL test as an application sets up: the multitexture entry points and the
// normalization cube map made once, before any unit is prepared; then the
// known state of reset_gl_state and an orthographic view of [-1, 1]^3 on a 64 x
// 64 viewport (a square of [-0.5, 0.5] covers pixels 16 to 47).
class unit_gl_test : public zox_test::GLTest {
protected:
    void SetUp() override {
        zox_test::GLTest::SetUp();
        if (HasFatalFailure()) return;
        static bool once = false;
        if (!once) {
            once = true;
            SetUp_GL_ARB_multitexture();
            GenNormalizationCubeMap(32);
        }
        zox_test::reset_gl_state();
        glMatrixMode(GL_PROJECTION);
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        const float black[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    }
    void TearDown() override { unit.release(); }

    test_unit unit;
    zox_matrix3 identity;
    zox_point origin;
};

#endif
