// The frustum's classifications and the camera's movement models.
#include <zox/camera.h>
#include <zox/foundation.h>

#include "support/numbers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using zox_test::near3;
using zox_test::PI;

namespace {

// Apex at the origin, remote square at z = -1, counter-clockwise as seen from
// the apex (top left, bottom left, bottom right, top right).
void unit_pyramid(zox_frustum& f, zox_point& apex, bool reversed = false) {
    const zox_point ring[4] = {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}};
    f.apex = &apex;
    f.count = 4;
    for (int i = 0; i < 4; ++i) f.points[i] = ring[reversed ? 3 - i : i];
    f.create_planes();
}

zox_camera make_camera(zox_camtype type) {
    zox_camera c;
    c.set_camera_type(type);
    c.far_plane = 10;
    c.far_half_width = 4;
    c.far_half_height = 3;
    return c;
}

}  // namespace

// --- frustum -------------------------------------------------------------------

TEST(Frustum, UnitPyramidClassifiesSpheres) {
    zox_point apex;
    zox_frustum f;
    unit_pyramid(f, apex);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(f.planes[i].dist(zox_point(0, 0, -5)), 0) << "normal " << i << " points inward";

    struct Case {
        zox_point c;
        float r;
        zox_side want;
    } cases[] = {
        {{0, 0, -10}, 1, SIDE_IN},
        {{0, 0, 10}, 1, SIDE_OUT},  // behind the eye
        {{0, 0, -10}, 100, SIDE_INTERSECT},
        {{0, 50, -10}, 1, SIDE_OUT},  // only the closing plane (points[3], points[0]) rejects it
        {{-50, 0, -10}, 1, SIDE_OUT},
        {{0, 0, -1000000}, 1, SIDE_IN},   // no far plane
        {{0, 0, -0.5f}, 0.01f, SIDE_IN},  // no near plane
    };
    for (const Case& k : cases)
        EXPECT_EQ(f.is_sphere_in_frustum(k.c, k.r), k.want)
            << "(" << k.c.x << ", " << k.c.y << ", " << k.c.z << ") r " << k.r;
}

TEST(Frustum, ReversedRingTurnsEveryNormalOutward) {
    zox_point apex;
    zox_frustum f;
    unit_pyramid(f, apex, true);
    for (int i = 0; i < 4; ++i) EXPECT_LT(f.planes[i].dist(zox_point(0, 0, -5)), 0) << i;
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 0, -10), 1), SIDE_OUT);
}

TEST(Frustum, SphereExactlyAtMinusRadiusTouchesAndAtRadiusIsInFront) {
    // The positive octant: apex at the origin, side planes x = 0, y = 0, z = 0,
    // whose normals and offsets are exact.
    zox_point apex;
    zox_frustum f;
    f.apex = &apex;
    f.count = 3;
    f.points[0] = zox_point(1, 0, 0);
    f.points[1] = zox_point(0, 0, 1);
    f.points[2] = zox_point(0, 1, 0);
    f.create_planes();
    EXPECT_TRUE(near3(f.planes[0].normal, zox_point(0, 1, 0), 0));
    EXPECT_EQ(f.planes[0].d, 0);

    struct Case {
        float y, r;
        zox_side want;
    } cases[] = {
        {-2, 2, SIDE_INTERSECT},  // distance exactly -r: not outside
        {-2.0001f, 2, SIDE_OUT},
        {2, 2, SIDE_IN},  // distance exactly r: wholly in front
        {1.9999f, 2, SIDE_INTERSECT},
    };
    for (const Case& k : cases) EXPECT_EQ(f.is_sphere_in_frustum(zox_point(5, k.y, 5), k.r), k.want) << "y " << k.y;
}

TEST(Frustum, CubeTest) {
    zox_point apex;
    zox_frustum f;
    unit_pyramid(f, apex);
    EXPECT_EQ(f.is_cube_in_frustum(zox_point(0, 0, -10), 1), SIDE_IN);
    EXPECT_EQ(f.is_cube_in_frustum(zox_point(30, 0, -10), 1), SIDE_OUT);
    EXPECT_EQ(f.is_cube_in_frustum(zox_point(10, 0, -10), 1), SIDE_INTERSECT);
    EXPECT_EQ(f.is_cube_in_frustum(zox_point(0, 0, 10), 1), SIDE_OUT);
    // Corner-on: the sphere around this cube crosses the top plane but the cube's
    // nearest corner is still inside.
    EXPECT_EQ(f.is_cube_in_frustum(zox_point(0, 8, -10.2f), 1), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 8, -10.2f), 1.732f), SIDE_INTERSECT);
}

TEST(Frustum, NoPlanesMeansInside) {
    zox_frustum f;
    f.count = 0;
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(1e6f, -1e6f, 3), 1), SIDE_IN);
    EXPECT_EQ(f.is_cube_in_frustum(zox_point(1e6f, -1e6f, 3), 1), SIDE_IN);
}

TEST(Frustum, LargestRing) {
    // 255 points on a circle: a cone of half angle 45 degrees along -z.
    zox_point apex;
    zox_frustum f;
    f.apex = &apex;
    f.count = 255;
    for (int i = 0; i < 255; ++i) {
        const float a = 2 * PI * i / 255;
        f.points[i] = zox_point(std::cos(a), std::sin(a), -1);  // counter-clockwise from the apex
    }
    f.create_planes();
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 0, -10), 1), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 0, 10), 1), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, -20, -10), 1), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, -10, -10), 1), SIDE_INTERSECT);
}

// Without an apex there is no pyramid: no planes, everything inside.
TEST(Frustum, NoApexMeansNoPlanes) {
    zox_frustum f;
    f.count = 4;
    f.create_planes();
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(1e6f, 0, 0), 1), SIDE_IN);
    EXPECT_STREQ(zox_last_error(), "zox_frustum::create_planes(): no apex");
}

TEST(Frustum, CopySharesTheApexPoint) {
    zox_point apex;
    zox_frustum f;
    unit_pyramid(f, apex);
    zox_frustum g(f), h;
    h = f;
    EXPECT_EQ(g.apex, &apex);
    EXPECT_EQ(h.apex, &apex);
    EXPECT_EQ(g.count, 4);
    // Moving the shared point narrows the pyramid of every copy at its next
    // create_planes: at z = -10 it is 20/11 wide instead of 10.
    apex = zox_point(0, 0, 10);
    g.create_planes();
    EXPECT_EQ(g.is_sphere_in_frustum(zox_point(5, 0, -10), 0.1f), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(5, 0, -10), 0.1f), SIDE_IN) << "planes are per copy";
}

// --- camera --------------------------------------------------------------------

TEST(Camera, NormalFrustumOfTheDefaultCamera) {
    zox_camera c = make_camera(CAM_GROUND);
    EXPECT_EQ(c.get_normal_frustum(), &c.normal_frustum);
    c.calculate_normal_frustum();
    const zox_frustum& f = c.normal_frustum;
    EXPECT_EQ(f.count, 4);
    EXPECT_EQ(f.apex, &c.origin);
    const zox_point want[4] = {{-4, 3, -10}, {-4, -3, -10}, {4, -3, -10}, {4, 3, -10}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(near3(f.points[i], want[i])) << i;
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 0, -50), 1), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 0, 5), 1), SIDE_OUT);
    // The sides go through the rectangle's edges: x = 0.4 * depth.
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(41, 0, -100), 0.5f), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(39, 0, -100), 0.5f), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 31, -100), 0.5f), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 29, -100), 0.5f), SIDE_IN);
}

// A 90 degree field of view at aspect 2: at the far plane (100) the rectangle
// is 100 high each way from the centre and 200 wide; the frustum follows.
TEST(Camera, SetProjectionTakesDegreesAndTheAspect) {
    zox_camera c;
    c.far_plane = 100;
    c.set_projection(90, 2);
    EXPECT_EQ(c.fovy, 90);
    EXPECT_NEAR(c.far_half_height, 100, 1e-3);
    EXPECT_NEAR(c.far_half_width, 200, 1e-3);
    const zox_frustum& f = c.normal_frustum;
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 45, -50), 0.5f), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 55, -50), 0.5f), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(95, 0, -50), 0.5f), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(105, 0, -50), 0.5f), SIDE_OUT);
}

TEST(Camera, NormalFrustumFollowsPositionAndOrientation) {
    zox_camera c = make_camera(CAM_AIR);
    c.origin = zox_point(100, 20, -30);
    c.lookat(zox_point(100, 20, 70), zox_point(0, 1, 0));  // looking along +z now
    c.calculate_normal_frustum();
    const zox_frustum& f = c.normal_frustum;
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(100, 20, 0), 1), SIDE_IN);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(100, 20, -60), 1), SIDE_OUT);
    EXPECT_EQ(f.is_sphere_in_frustum(zox_point(0, 0, -50), 1), SIDE_OUT);
}

TEST(Camera, WalkStrafeFlyPerType) {
    // A camera pitched and rolled so that every axis leans: x = (s, s, 0),
    // y = (-1/2, 1/2, s), z = x * y = (1/2, -1/2, s), looking along -z.
    const float s = std::sqrt(0.5f);
    struct Case {
        zox_camtype type;
        zox_point walk, strafe, fly;  // where walk(1), strafe(2), fly(5) end from the origin
    } cases[] = {
        // Ground movement keeps the height and does not rescale what is left.
        {CAM_GROUND, {-0.5f, 0, -s}, {2 * s, 0, 0}, {0, 0, 0}},
        {CAM_AIR, {-0.5f, 0.5f, -s}, {2 * s, 2 * s, 0}, {-2.5f, 2.5f, 5 * s}},
        {CAM_SEM_AIR, {-0.5f, 0.5f, -s}, {2 * s, 2 * s, 0}, {-2.5f, 2.5f, 5 * s}},
        {zox_camtype(3), {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.type));
        zox_camera c = make_camera(k.type);
        c.x_axis = zox_point(s, s, 0);
        c.y_axis = zox_point(-0.5f, 0.5f, s);
        c.z_axis = zox_point(0.5f, -0.5f, s);

        zox_camera w(c), st(c), fl(c);
        w.walk(1);
        EXPECT_TRUE(near3(w.origin, k.walk)) << "walk";
        w.walk(-1);
        EXPECT_TRUE(near3(w.origin, zox_point())) << "walk back";
        st.strafe(2);
        EXPECT_TRUE(near3(st.origin, k.strafe)) << "strafe";
        fl.fly(5);
        EXPECT_TRUE(near3(fl.origin, k.fly)) << "fly";
        // None of them turns the camera.
        EXPECT_TRUE(near3(w.z_axis, c.z_axis, 0) && near3(st.x_axis, c.x_axis, 0) && near3(fl.y_axis, c.y_axis, 0));
    }
}

TEST(Camera, GroundWalkWhilePitchedCoversLessGround) {
    zox_camera g = make_camera(CAM_GROUND);
    g.origin = zox_point(0, 7, 0);
    g.pitch(-PI / 4);
    g.walk(1);
    EXPECT_TRUE(near3(g.origin, zox_point(0, 7, -0.70710678f)));

    zox_camera a = make_camera(CAM_AIR);
    a.origin = zox_point(0, 7, 0);
    a.pitch(-PI / 4);
    a.walk(1);
    EXPECT_TRUE(near3(a.origin, zox_point(0, 7 - 0.70710678f, -0.70710678f)));
}

TEST(Camera, YawAboutWorldOrOwnVertical) {
    const float s = std::sqrt(0.5f);
    // Pitched up by 45 degrees, then yawed by 90 degrees.
    struct Case {
        zox_camtype type;
        zox_point y, z;
    } cases[] = {
        {CAM_GROUND, {s, s, 0}, {s, -s, 0}},  // about the world vertical
        {CAM_SEM_AIR, {s, s, 0}, {s, -s, 0}},
        {CAM_AIR, {0, s, s}, {1, 0, 0}},          // about its own y_axis
        {zox_camtype(3), {0, s, s}, {0, -s, s}},  // unknown type: only the pitch
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.type));
        zox_camera c = make_camera(k.type);
        c.pitch(PI / 4);
        EXPECT_TRUE(near3(c.z_axis, zox_point(0, -s, s))) << "pitch works for every type";
        c.yaw(PI / 2);
        EXPECT_TRUE(near3(c.y_axis, k.y));
        EXPECT_TRUE(near3(c.z_axis, k.z));
    }

    // Upright semi-air camera: looks along -X afterwards.
    zox_camera c = make_camera(CAM_SEM_AIR);
    c.yaw(PI / 2);
    EXPECT_TRUE(near3(c.y_axis, zox_point(0, 1, 0)));
    EXPECT_TRUE(near3(c.z_axis, zox_point(1, 0, 0)));

    // Upside down (y_axis.y < 0) the ground camera yaws about -Y, so the same
    // angle still turns it to its own left.
    zox_camera u = make_camera(CAM_GROUND);
    u.x_axis = zox_point(-1, 0, 0);
    u.y_axis = zox_point(0, -1, 0);
    u.yaw(PI / 2);
    EXPECT_TRUE(near3(u.z_axis, zox_point(-1, 0, 0)));
    EXPECT_TRUE(near3(u.y_axis, zox_point(0, -1, 0)));
}

TEST(Camera, RollOnlyInTheAir) {
    for (zox_camtype t : {CAM_GROUND, CAM_SEM_AIR, zox_camtype(3)}) {
        zox_camera c = make_camera(t);
        c.roll(0.7f);
        EXPECT_TRUE(near3(c.x_axis, zox_point(1, 0, 0), 0) && near3(c.y_axis, zox_point(0, 1, 0), 0)) << int(t);
    }
    zox_camera a = make_camera(CAM_AIR);
    a.pitch(0.3f);
    const zox_point z = a.z_axis;
    a.roll(PI / 2);  // about the viewing direction -z_axis
    EXPECT_TRUE(near3(a.z_axis, z));
    EXPECT_TRUE(near3(a.x_axis, zox_point(0, -std::cos(0.3f), -std::sin(0.3f))));
    EXPECT_TRUE(near3(a.y_axis, zox_point(1, 0, 0)));
}

TEST(Camera, Lookat) {
    zox_camera c = make_camera(CAM_AIR);
    c.x_axis = zox_point(0, 0, 1);
    c.y_axis = zox_point(1, 0, 0);
    c.z_axis = zox_point(0, 1, 0);
    c.lookat(zox_point(0, 0, -1), zox_point(0, 1, 0));
    EXPECT_TRUE(near3(c.x_axis, zox_point(1, 0, 0)));
    EXPECT_TRUE(near3(c.y_axis, zox_point(0, 1, 0)));
    EXPECT_TRUE(near3(c.z_axis, zox_point(0, 0, 1)));

    c.origin = zox_point(0, 5, 0);
    c.lookat(zox_point(0, 0, 0), zox_point(0, 0, -1));  // straight down
    EXPECT_TRUE(near3(c.origin, zox_point(0, 5, 0), 0)) << "the eye stays";
    EXPECT_TRUE(near3(c.z_axis, zox_point(0, 1, 0)));
    EXPECT_TRUE(near3(c.x_axis, zox_point(1, 0, 0)));
    EXPECT_TRUE(near3(c.y_axis, zox_point(0, 0, -1)));

    // An up vector that is not perpendicular only gives the up direction.
    c.origin = zox_point(3, 0, 0);
    c.lookat(zox_point(0, 0, 0), zox_point(1, 1, 0));
    EXPECT_TRUE(near3(c.z_axis, zox_point(1, 0, 0)));
    EXPECT_TRUE(near3(c.y_axis, zox_point(0, 1, 0)));
    EXPECT_TRUE(near3(c.x_axis, zox_point(0, 0, -1)));
}

TEST(Camera, CopyTestsAgainstItsOwnPosition) {
    zox_camera a = make_camera(CAM_AIR);
    a.near_plane = 1;
    a.fovy = 45;
    a.calculate_normal_frustum();
    zox_camera b(a);
    zox_camera c = make_camera(CAM_GROUND);
    c = a;
    EXPECT_EQ(b.normal_frustum.apex, &b.origin);
    EXPECT_EQ(c.normal_frustum.apex, &c.origin);
    EXPECT_EQ(b.near_plane, 1);
    EXPECT_EQ(c.fovy, 45);
    EXPECT_EQ(c.camera_type, CAM_AIR);
    EXPECT_EQ(b.normal_frustum.is_sphere_in_frustum(zox_point(0, 0, -50), 1), SIDE_IN) << "planes are copied";

    const zox_point target(0, 0, -50);
    b.walk(100);  // now past the target
    b.calculate_normal_frustum();
    EXPECT_EQ(b.normal_frustum.is_sphere_in_frustum(target, 1), SIDE_OUT);
    a.calculate_normal_frustum();
    EXPECT_EQ(a.normal_frustum.is_sphere_in_frustum(target, 1), SIDE_IN);

    a.walk(-200);  // moving the original does not move the copies' apex
    a.calculate_normal_frustum();
    c.calculate_normal_frustum();
    EXPECT_EQ(c.normal_frustum.is_sphere_in_frustum(target, 1), SIDE_IN);
    EXPECT_EQ(c.normal_frustum.is_sphere_in_frustum(zox_point(0, 0, 50), 1), SIDE_OUT);
    EXPECT_EQ(a.normal_frustum.is_sphere_in_frustum(zox_point(0, 0, 50), 1), SIDE_IN);
}
