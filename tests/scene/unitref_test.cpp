// Unit references and billboards, drawn in the headless context.
#define GL_GLEXT_PROTOTYPES 1  // the query objects of GL 1.5
#include "scene_units.h"

#include "support/gl_context.h"
#include "support/numbers.h"
#include "support/test_util.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>

using namespace scene_test;
using zox_test::read_pixel;
using zox_test::read_pixels;

namespace {

// Pixels of the 64 x 64 viewport brighter than half in red.
int lit_pixels() {
    const std::vector<uint8_t> px = read_pixels(0, 0, 64, 64);
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 128;
    return n;
}

// Width in pixels of the lit run on row y.
int lit_width(int y) {
    const std::vector<uint8_t> px = read_pixels(0, y, 64, 1);
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 128;
    return n;
}

std::unique_ptr<built_unit> unit_of(zox_mesh mesh) {
    std::unique_ptr<built_unit> u(new built_unit);
    EXPECT_TRUE(u->build(make_model({std::move(mesh)})));
    return u;
}

class UnitRefDraw : public zox_test::GLTest {
protected:
    // Projection of a 90-degree square view; the viewing matrix of camera.
    void frame(zox_camera& camera) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera.get_matrix());
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
    }
};

}  // namespace

static_assert(std::is_polymorphic<zox_billboard>::value, "billboards draw through a virtual");

// --- configuration ---------------------------------------------------------------

TEST(UnitRef, ConstructorCopyAndSetUnit) {
    open_ref d;
    zox_coordsys f;
    d.get_csys(f);
    EXPECT_TRUE(near3(f.origin, zox_point(0, 0, 0), 0));
    EXPECT_TRUE(near3(f.z_axis, zox_point(0, 0, 1), 0));
    EXPECT_TRUE(near3(d.get_scale_value(), zox_point(1, 1, 1), 0));
    EXPECT_FALSE(d.culls());
    EXPECT_FALSE(d.lod_flag());
    EXPECT_FALSE(d.local());
    EXPECT_TRUE(d.static_set());
    for (int i = -1; i <= 3; ++i) EXPECT_EQ(d.get_unit(i), nullptr) << i;

    zox_unit* a = reinterpret_cast<zox_unit*>(0x1000);  // never dereferenced here
    zox_unit* b = reinterpret_cast<zox_unit*>(0x2000);
    zox_unit* list[3] = {a, b, a};
    zox_coordsys place(zox_point(1, 2, 3), zox_point(0, 0, -1), zox_point(0, 1, 0), zox_point(1, 0, 0));
    struct Case {
        int n;
        bool is_lod;
        zox_unit* want[3];
    } cases[] = {
        {1, false, {a, nullptr, nullptr}},
        {2, true, {a, b, nullptr}},
        {3, true, {a, b, a}},
        {5, true, {a, b, a}},  // at most three
    };
    for (const Case& k : cases) {
        open_ref r(zox_point(9, 9, 9));
        r.set_unit(list, 1, place, false, false, false);  // anything set before is cleared
        r.set_unit(list, k.n, place, true, true, false);
        EXPECT_EQ(r.lod_flag(), k.is_lod) << k.n;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.get_unit(i), k.want[i]) << k.n << " " << i;
        EXPECT_EQ(r.get_unit(3), nullptr);
        EXPECT_EQ(r.get_unit(-1), nullptr);
        EXPECT_TRUE(r.culls() && r.local() && !r.static_set());
        r.get_csys(f);
        EXPECT_TRUE(near3(f.origin, zox_point(1, 2, 3), 0) && near3(f.x_axis, zox_point(0, 0, -1), 0) &&
                    near3(f.z_axis, zox_point(1, 0, 0), 0));
    }

    // Copies take the frame, scale, flags and units, but not the level drawn.
    open_ref src(zox_point(1, 2, 3), zox_point(0, 1, 0), zox_point(-1, 0, 0), zox_point(0, 0, 1), zox_point(2, 3, 4),
                 true, true, true, false);
    src.set_unit(list, 3, place, true, true, false);
    src.set_scale(zox_point(2, 3, 4));
    src.set_level(2);
    open_ref copy(src);
    EXPECT_EQ(copy.level(), 0);
    EXPECT_EQ(copy.get_unit(1), b);
    EXPECT_TRUE(near3(copy.get_scale_value(), zox_point(2, 3, 4), 0));
    EXPECT_TRUE(copy.lod_flag() && copy.culls() && copy.local() && !copy.static_set());
    open_ref assigned;
    assigned.set_level(1);
    assigned = src;
    EXPECT_EQ(assigned.level(), 1) << "assignment keeps the target's level";
    assigned.get_csys(f);
    EXPECT_TRUE(near3(f.origin, zox_point(1, 2, 3), 0));
    EXPECT_EQ(assigned.get_unit(2), a);
}

TEST_F(UnitRefDraw, SizeAndMissingLevelZero) {
    open_ref empty;
    zox_size s;
    s.radius = 42;
    empty.get_size(s);
    EXPECT_EQ(s.radius, 42) << "no level 0: nothing copied";
    zox_camera cam = make_camera(zox_point(0, 0, 5), zox_point(0, 0, 0));
    const zox_camera before(cam);
    EXPECT_EQ(empty.draw(false, &cam, nullptr, 1, false), 0u);
    EXPECT_TRUE(same_frame(cam, before));

    built_unit unloaded;  // level 0 without a model
    zox_unit* list[1] = {&unloaded};
    open_ref r;
    r.set_unit(list, 1, zox_coordsys(), false, false, true);
    r.get_size(s);
    EXPECT_EQ(s.radius, 42);
    EXPECT_EQ(r.draw(false, &cam, nullptr, 1, false), 0u);

    auto u = unit_of(square(2));
    list[0] = u.get();
    r.set_unit(list, 1, zox_coordsys(), false, false, true);
    r.get_size(s);
    EXPECT_EQ(s.radius, 2);
    EXPECT_TRUE(near3(s.max, zox_point(2, 2, 0), 0));
}

// --- drawing ---------------------------------------------------------------------

TEST_F(UnitRefDraw, CameraAndLightMovedIntoReferenceSpaceAndRestored) {
    recording_unit u;
    ASSERT_TRUE(u.build(make_model({square()})));
    zox_unit* list[1] = {&u};
    // Turned 90 degrees about y: the reference's z axis is the world's x axis.
    const zox_coordsys place(zox_point(5, 2, -3), zox_point(0, 0, -1), zox_point(0, 1, 0), zox_point(1, 0, 0));
    open_ref r;
    r.set_unit(list, 1, place, true, false, true);

    zox_camera cam = make_camera(zox_point(13, 2, -3), zox_point(5, 2, -3));
    cam.calculate_normal_frustum();
    zox_light light;
    light.pos = zox_point(5, 6, -3);
    frame(cam);
    const zox_camera before(cam);
    EXPECT_EQ(r.draw(false, &cam, &light, 1, false), 2u);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));

    ASSERT_EQ(u.calls, 1);
    EXPECT_TRUE(near3(u.cam_origin, zox_point(0, 0, 8)));
    EXPECT_TRUE(near3(u.cam_z, zox_point(0, 0, 1)));
    EXPECT_TRUE(near3(u.cam_y, zox_point(0, 1, 0)));
    EXPECT_TRUE(u.had_light);
    EXPECT_TRUE(near3(u.light_pos, zox_point(0, 4, 0)));
    EXPECT_TRUE(near3(u.origin, zox_point(5, 2, -3), 0));
    EXPECT_TRUE(near3(u.rot * zox_point(1, 0, 0), zox_point(0, 0, 1))) << "world x is reference z";

    EXPECT_TRUE(same_frame(cam, before)) << "camera restored exactly";
    EXPECT_TRUE(near3(light.pos, zox_point(5, 6, -3), 0)) << "light restored";
    // The square faces the camera from 8 away: a 2 x 2 square covers 8 x 8 pixels.
    EXPECT_TRUE(zox_test::pixel_near(read_pixel(32, 32), {255, 255, 255, 255}));
    EXPECT_EQ(lit_width(32), 8);
    EXPECT_TRUE(zox_test::pixel_near(read_pixel(2, 2), {0, 0, 0, 255}));

    // The modelview matrix is left as it was.
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    EXPECT_EQ(std::memcmp(mv, cam.get_matrix(), sizeof mv), 0);
}

TEST_F(UnitRefDraw, LevelOfDetailByDistanceRatio) {
    // Level k has 2 (k + 1) triangles; level 0 has radius 1.
    auto l0 = unit_of(square(1, 1)), l1 = unit_of(square(1, 2)), l2 = unit_of(square(1, 3));
    // The reference is turned and moved: the ratio is measured in its space.
    const zox_coordsys place(zox_point(3, -1, 2), zox_point(0, 0, 1), zox_point(0, 1, 0), zox_point(-1, 0, 0));
    struct Case {
        float distance;
        bool has1, has2;
        uint8_t level;
    } cases[] = {
        {10, true, true, 0},    {11.9f, true, true, 0}, {12.1f, true, true, 1}, {13, true, true, 1},
        {14.9f, true, true, 1}, {15.1f, true, true, 2}, {20, true, true, 2},    {13, false, true, 0},
        {20, false, true, 2},   {20, true, false, 1},   {20, false, false, 0},  {1e-3f, true, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.distance << " " << k.has1 << k.has2);
        zox_unit* list[3] = {l0.get(), k.has1 ? l1.get() : nullptr, k.has2 ? l2.get() : nullptr};
        open_ref r;
        r.set_unit(list, 3, place, true, false, true);
        // Along the reference's z axis, which is world -x.
        zox_camera cam = make_camera(zox_point(3 - k.distance, -1, 2), zox_point(3, -1, 2));
        frame(cam);
        EXPECT_EQ(r.draw(false, &cam, nullptr, 1, false), 2u * (k.level + 1u));
        EXPECT_EQ(r.level(), k.level);
    }

    // Exactly 12 and 15 radii (exact in an unturned frame) still take the nearer level.
    zox_unit* list[3] = {l0.get(), l1.get(), l2.get()};
    open_ref r;
    r.set_unit(list, 3, zox_coordsys(), false, false, true);
    for (float d : {12.0f, 15.0f}) {
        zox_camera cam = make_camera(zox_point(0, 0, d), zox_point(0, 0, 0));
        frame(cam);
        EXPECT_EQ(r.draw(false, &cam, nullptr, 1, false), d == 12 ? 2u : 4u) << d;
    }
}

TEST_F(UnitRefDraw, CullingTheBoundingSphere) {
    recording_unit u;
    ASSERT_TRUE(u.build(make_model({square()})));
    zox_unit* list[1] = {&u};
    GLuint query;
    glGenQueries(1, &query);

    struct Case {
        zox_point at;
        bool cull;
        unsigned want;
    } cases[] = {
        {{0, 0, 10}, true, 0},   // behind the camera
        {{0, 0, 10}, false, 2},  // drawn (and out of view) without culling
        {{0, 0, -10}, true, 2},
        // Beside the right side plane (x = 20 at z = -20): the square's box lies
        // outside, its sphere of radius 1.732 still crosses at 22, not at 23.
        {{22, 0, -20}, true, 2},
        {{23, 0, -20}, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.z << " " << k.cull);
        open_ref r;
        r.set_unit(list, 1, zox_coordsys(k.at), k.cull, false, true);
        zox_camera cam = make_camera(zox_point(0, 0, 0), zox_point(0, 0, -1));
        zox_light light;
        light.pos = zox_point(1, 2, 3);
        frame(cam);
        const zox_camera before(cam);
        u.calls = 0;
        glBeginQuery(GL_SAMPLES_PASSED, query);
        const unsigned n = r.draw(false, &cam, &light, 1, false);
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        EXPECT_EQ(n, k.want);
        EXPECT_EQ(u.calls, k.want ? 1 : 0) << "a culled reference does not reach its unit";
        if (k.want == 0) {
            EXPECT_EQ(samples, 0u);
        }
        if (k.at.z == -10) {
            EXPECT_GT(samples, 0u);
        }
        EXPECT_TRUE(same_frame(cam, before));
        EXPECT_TRUE(near3(light.pos, zox_point(1, 2, 3), 0));
    }
    glDeleteQueries(1, &query);
}

TEST_F(UnitRefDraw, ScaleChangesTheDrawingOnly) {
    auto l0 = unit_of(square(1, 1)), l1 = unit_of(square(1, 2));
    zox_unit* list[2] = {l0.get(), l1.get()};
    open_ref r;
    r.set_unit(list, 2, zox_coordsys(), true, false, true);
    zox_camera cam = make_camera(zox_point(0, 0, 8), zox_point(0, 0, 0));

    frame(cam);
    EXPECT_EQ(r.draw(false, &cam, nullptr, 1, false), 2u);
    const int plain = lit_width(32);
    EXPECT_EQ(plain, 8);
    r.set_scale(zox_point(2, 2, 2));
    frame(cam);
    EXPECT_EQ(r.draw(false, &cam, nullptr, 1, false), 2u);
    EXPECT_EQ(lit_width(32), 2 * plain);
    EXPECT_EQ(lit_pixels(), 4 * plain * plain);

    // The level still follows the unscaled radius: 13 radii away is level 1.
    zox_camera far_cam = make_camera(zox_point(0, 0, 13), zox_point(0, 0, 0));
    frame(far_cam);
    EXPECT_EQ(r.draw(false, &far_cam, nullptr, 1, false), 4u);

    // Beyond the side plane the unscaled sphere is culled, although the square,
    // scaled by 10, would reach into the view.
    open_ref side;
    side.set_unit(list, 1, zox_coordsys(zox_point(23, 0, -20)), true, false, true);
    side.set_scale(zox_point(10, 10, 10));
    zox_camera ahead = make_camera(zox_point(0, 0, 0), zox_point(0, 0, -1));
    frame(ahead);
    EXPECT_EQ(side.draw(false, &ahead, nullptr, 1, false), 0u);
    EXPECT_EQ(lit_pixels(), 0);
}

// --- local lights ------------------------------------------------------------------

TEST_F(UnitRefDraw, LocalLightsThroughTheReference) {
    auto u = unit_of(square());  // radius 1 at the model's origin
    zox_unit* list[1] = {u.get()};
    // The reference sits at (100, 0, 0): lights are measured in its space.
    open_ref r;
    r.set_unit(list, 1, zox_coordsys(zox_point(100, 0, 0)), false, true, true);

    std::vector<zox_light> fixed(2), moving(1);
    fixed[0].pos = zox_point(0, 0, 0);  // 100 away from the mesh
    fixed[0].range = 50;
    fixed[1].pos = zox_point(103, 0, 0);
    fixed[1].range = 5;
    moving[0].pos = zox_point(100, 2, 0);
    moving[0].range = 5;
    const zox_mesh& mesh = u->model().meshes[0];

    r.set_local_light(&fixed, &moving, false);
    EXPECT_EQ(mesh.lights[0], &fixed[1]);
    EXPECT_EQ(mesh.lights[1], nullptr);
    EXPECT_EQ(mesh.bump_lights[0], &moving[0]);

    // Static lights kept: only the second set follows the moving lights.
    std::vector<zox_light> none;
    r.set_local_light(&none, &none, true);
    EXPECT_EQ(mesh.lights[0], &fixed[1]);
    EXPECT_EQ(mesh.bump_lights[0], nullptr);
    r.set_local_light(&none, &moving, false);  // a full update
    EXPECT_EQ(mesh.lights[0], nullptr);
    EXPECT_EQ(mesh.bump_lights[0], &moving[0]);

    // Without static lights the first set is always rechosen.
    open_ref dynamic;
    dynamic.set_unit(list, 1, zox_coordsys(zox_point(100, 0, 0)), false, true, false);
    dynamic.set_local_light(&fixed, &moving, true);
    EXPECT_EQ(mesh.lights[0], &fixed[1]);

    // A reference without local lights leaves the sets alone.
    open_ref off;
    off.set_unit(list, 1, zox_coordsys(), false, false, false);
    off.set_local_light(&none, &none, false);
    EXPECT_EQ(mesh.lights[0], &fixed[1]);
    EXPECT_EQ(mesh.bump_lights[0], &moving[0]);
}

// --- billboards --------------------------------------------------------------------

TEST(Billboard, Construction) {
    open_billboard c(false, zox_point(0, 2, 0));
    EXPECT_TRUE(near3(c.get_axis(), zox_point(0, 1, 0), 0));
    EXPECT_FALSE(c.is_spherical());
    open_billboard s(true, zox_point(0, 2, 0));
    EXPECT_TRUE(near3(s.get_axis(), zox_point(0, 0, 0), 0));
    open_billboard d;
    EXPECT_TRUE(near3(d.get_axis(), zox_point(0, 1, 0), 0));
    zox_coordsys f;
    d.get_csys(f);
    EXPECT_TRUE(near3(f.origin, zox_point(), 0) && near3(f.z_axis, zox_point(0, 0, 1), 0));
    open_billboard copy(c);
    EXPECT_TRUE(near3(copy.get_axis(), zox_point(0, 1, 0), 0));

    // Applications keep references and billboards in one list of base pointers;
    // deleting through it must free the object it was given.
    std::vector<std::unique_ptr<zox_unitref>> list;
    list.emplace_back(new zox_unitref);
    list.emplace_back(new zox_billboard(true));
    list.clear();
}

TEST_F(UnitRefDraw, BillboardsTurnTowardTheCamera) {
    auto u = unit_of(square());
    zox_unit* list[1] = {u.get()};
    struct Case {
        const char* what;
        bool spherical;
        zox_point axis, z_before, eye;
        zox_point z_after, y_after;
    } cases[] = {
        {"cylindrical", false, {0, 1, 0}, {0, 0, 1}, {10, 5, 0}, {1, 0, 0}, {0, 1, 0}},
        {"spherical", true, {0, 1, 0}, {0, 0, 1}, {0, 10, 0}, {0, 1, 0}, {0, 0, -1}},
        {"spherical behind", true, {0, 1, 0}, {0, 0, 1}, {3, 0, -4}, {0.6f, 0, -0.8f}, {0, 1, 0}},
        {"cylindrical about x", false, {1, 0, 0}, {0, 0, 1}, {4, 10, 0}, {0, 1, 0}, {0, 0, -1}},
        {"camera above the axis", false, {0, 1, 0}, {0, 0, 1}, {0, 10, 0}, {0, 0, 1}, {0, 1, 0}},
        {"already facing", true, {0, 1, 0}, {0, 0, 1}, {0, 0, 7}, {0, 0, 1}, {0, 1, 0}},
        {"facing away", true, {0, 1, 0}, {0, 0, 1}, {0, 0, -7}, {0, 0, 1}, {0, 1, 0}},
        {"camera at the origin", true, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        zox_billboard b(k.spherical, k.axis);
        b.set_unit(list, 1, zox_coordsys(), false, false, true);
        zox_camera cam = make_camera(zox_point(0, 0, 20), zox_point(0, 0, 0));
        cam.origin = k.eye;
        b.draw(false, &cam, nullptr, 1, false);
        zox_coordsys f;
        b.get_csys(f);
        EXPECT_TRUE(near3(f.z_axis, k.z_after)) << "z";
        EXPECT_TRUE(near3(f.y_axis, k.y_after)) << "y";
        EXPECT_TRUE(std::isfinite(f.x_axis.x) && std::isfinite(f.x_axis.y) && std::isfinite(f.x_axis.z));
        // A second draw from the same place changes nothing more.
        b.draw(false, &cam, nullptr, 2, false);
        zox_coordsys g;
        b.get_csys(g);
        EXPECT_TRUE(near3(g.z_axis, f.z_axis) && near3(g.y_axis, f.y_axis));
    }
}

TEST_F(UnitRefDraw, BillboardDrawsItsFront) {
    auto u = unit_of(square());
    zox_unit* list[1] = {u.get()};
    // Seen from the side the square is edge-on and covers no pixel.
    zox_camera cam = make_camera(zox_point(8, 0, 0), zox_point(0, 0, 0));
    open_ref plain;
    plain.set_unit(list, 1, zox_coordsys(), false, false, true);
    frame(cam);
    plain.draw(false, &cam, nullptr, 1, false);
    EXPECT_LE(lit_pixels(), 64);

    zox_billboard b;  // cylindrical about +y
    b.set_unit(list, 1, zox_coordsys(), false, false, true);
    frame(cam);
    EXPECT_EQ(b.draw(false, &cam, nullptr, 1, false), 2u);
    EXPECT_TRUE(zox_test::pixel_near(read_pixel(32, 32), {255, 255, 255, 255}));
    EXPECT_EQ(lit_width(32), 8);

    // And back when the camera moves to the front.
    zox_camera other = make_camera(zox_point(0, 0, 8), zox_point(0, 0, 0));
    frame(other);
    EXPECT_EQ(b.draw(false, &other, nullptr, 2, false), 2u);
    EXPECT_EQ(lit_width(32), 8);
}
