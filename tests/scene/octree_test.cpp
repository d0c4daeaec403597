// The octree: building, the shared frame, statistics and per-frame queuing.
#include "fail_new.h"
#include "scene_units.h"

#include "support/gl_context.h"
#include "support/numbers.h"
#include "support/test_util.h"

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <type_traits>

using namespace scene_test;
using zox_test::read_pixels;

static_assert(!std::is_copy_constructible<zox_octree>::value && !std::is_copy_assignable<zox_octree>::value,
              "octrees own their nodes");
static_assert(!std::is_copy_constructible<zox_octree_node>::value && !std::is_copy_assignable<zox_octree_node>::value,
              "nodes own their children");
static_assert(!std::is_copy_constructible<zox_xmlconfig>::value && !std::is_copy_assignable<zox_xmlconfig>::value,
              "readers own their document");

namespace {

using zox_test::PI;

// One unit placed by one reference; the reference is what the octree gets.
struct placed {
    std::unique_ptr<built_unit> unit;
    open_ref ref;

    placed(zox_mesh mesh, const zox_coordsys& frame = zox_coordsys()) : unit(new built_unit) {
        EXPECT_TRUE(unit->build(make_model({std::move(mesh)})));
        zox_unit* list[1] = {unit.get()};
        ref.set_unit(list, 1, frame, false, false, true);
    }
    zox_mesh& mesh() { return unit->edit().meshes[0]; }
};

// n small triangles spread over the cube [-100, 100]^3; the first two pin the
// corners so that the root has half size 100 exactly.
zox_mesh small_triangles(int n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-95, 95);
    std::vector<zox_point> v;
    std::vector<tri> f;
    for (int i = 0; i < n; ++i) {
        zox_point p = i == 0   ? zox_point(-100, -100, -100)
                      : i == 1 ? zox_point(98, 98, 98)
                               : zox_point(at(rng), at(rng), at(rng));
        const uint32_t b = uint32_t(v.size());
        v.push_back(p);
        v.push_back(p + zox_point(2, 0, 0.5f));
        v.push_back(p + zox_point(0.5f, 2, 2));
        f.push_back({b, b + 1, b + 2});
    }
    return make_mesh(v, f);
}

// A camera far outside that sees the whole cube [-1000, 1000]^3.
zox_camera overview() { return make_camera(zox_point(0, 0, 5000), zox_point(0, 0, 0)); }

// The faces in the draw buffers, as indices into the mesh's face array.
std::vector<size_t> queued(const zox_mesh& mesh) {
    std::vector<size_t> out;
    for (uint32_t i = 0; i + 2 < mesh.dbuf.count; i += 3)
        for (size_t k = 0; k < mesh.faces.faces.size(); ++k) {
            const zox_face& f = mesh.faces.faces[k];
            if (f.idx[0] == mesh.dbuf.indices[i] && f.idx[1] == mesh.dbuf.indices[i + 1] &&
                f.idx[2] == mesh.dbuf.indices[i + 2]) {
                out.push_back(k);
                break;
            }
        }
    return out;
}

class Octree : public zox_test::GLTest {};

}  // namespace

TEST_F(Octree, SecondReferenceIsCarriedIntoTheFirstFrame) {
    // First frame: turned 30 degrees about z and moved; the second is the first
    // turned 90 degrees about its own y axis, elsewhere.
    zox_coordsys f1(zox_point(1, 2, 3));
    f1.rotate_axis(AXIS_Z, PI / 6);
    zox_coordsys f2(f1);
    f2.origin = zox_point(4, -1, 2);
    f2.rotate_axis(AXIS_Y, PI / 2);

    placed a(square(1), f1);
    // Vertex 0 of the second unit sits at its local (1, 0, 0).
    placed b(make_mesh({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}), f2);
    b.mesh().frames[0].vertices[0].normal = zox_point(0, 0, 1);

    zox_camera cam = make_camera(zox_point(9, 3, 9), zox_point(2.5f, 0.5f, 2.5f));
    cam.calculate_normal_frustum();
    auto draw_both = [&](unsigned frame) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(cam.get_matrix());
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 0, 0);
        EXPECT_EQ(a.ref.draw(false, &cam, nullptr, frame, false), 2u);
        glColor3f(0, 1, 0);
        EXPECT_EQ(b.ref.draw(false, &cam, nullptr, frame, false), 2u);
        return read_pixels(0, 0, 64, 64);
    };
    const std::vector<uint8_t> before = draw_both(1);

    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));
    ASSERT_TRUE(tree.add_unitref(&b.ref));
    EXPECT_EQ(tree.listed(), 2u);

    // In the first frame's coordinates the vertex is where o2 + x2 is in the world.
    zox_coordsys g1(f1);
    const zox_point want = g1.get_matrix3() * (f2.origin + f2.x_axis - f1.origin);
    EXPECT_TRUE(near3(b.mesh().frames[0].vertices[0].pos, want));
    // Directions turn without moving: the normal is z2 seen in the first frame.
    EXPECT_TRUE(near3(b.mesh().frames[0].vertices[0].normal, g1.get_matrix3() * f2.z_axis));
    zox_coordsys now;
    b.ref.get_csys(now);
    EXPECT_TRUE(near3(now.origin, f1.origin) && near3(now.x_axis, f1.x_axis) && near3(now.z_axis, f1.z_axis));
    zox_size size;
    b.ref.get_size(size);
    EXPECT_TRUE(near3(size.center, g1.get_matrix3() * (f2.origin + f2.x_axis * 1.5f + f2.y_axis * 0.5f - f1.origin)))
        << "the boxes follow the vertices";
    // The first reference keeps its model.
    EXPECT_TRUE(near3(a.mesh().frames[0].vertices[0].pos, zox_point(-1, -1, 0), 0));

    auto differing = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
        int n = 0;
        for (size_t i = 0; i < x.size(); ++i) n += std::abs(int(x[i]) - int(y[i])) > 2;
        return n;
    };
    EXPECT_EQ(differing(before, draw_both(2)), 0) << "the scene looks the same";
    ASSERT_TRUE(tree.octree_create());
    EXPECT_EQ(tree.octree_draw(false, &cam, 3), 4u);
    EXPECT_EQ(differing(before, draw_both(3)), 0) << "and the same through the octree";
    int lit = 0;
    for (size_t i = 0; i < before.size(); i += 4) lit += before[i] > 128 || before[i + 1] > 128;
    EXPECT_GT(lit, 20) << "the comparison saw both squares";
}

TEST_F(Octree, LevelsOfDetailAreRefused) {
    placed a(small_triangles(10));
    auto other = std::unique_ptr<built_unit>(new built_unit);
    ASSERT_TRUE(other->build(make_model({square()})));
    zox_unit* list[2] = {a.unit.get(), other.get()};
    open_ref lod;
    lod.set_unit(list, 2, zox_coordsys(), false, false, true);

    zox_test::log_capture log(zox_logger::logger);
    open_octree tree;
    EXPECT_FALSE(tree.add_unitref(&lod));
    EXPECT_EQ(log.text(), "add_unitref(): can't add to octree for LOD units\n");
    EXPECT_EQ(tree.listed(), 0u);
    EXPECT_EQ(tree.octree_draw(false, nullptr, 1), 0u) << "an empty list draws nothing";
    EXPECT_EQ(a.mesh().dbuf.count, 30u) << "and changes nothing";
}

TEST_F(Octree, SplittingByFaceCountAndSize) {
    struct Case {
        int faces;
        bool split;
    } cases[] = {{200, false}, {201, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.faces);
        placed a(small_triangles(k.faces));
        open_octree tree;
        ASSERT_TRUE(tree.add_unitref(&a.ref));
        ASSERT_TRUE(tree.octree_create());
        const zox_octree_node* root = tree.get_root();
        ASSERT_NE(root, nullptr);
        EXPECT_FLOAT_EQ(root->half_size, 100);
        EXPECT_EQ(root->leaf, k.split ? 0 : 1);
        const tree_walk w(root);
        EXPECT_EQ(tree.inner_count, w.inner);
        EXPECT_EQ(tree.leaf_count, w.leaves);
        EXPECT_EQ(tree.face_count, w.faces);
        EXPECT_EQ(tree.max_depth, w.deepest);
        EXPECT_TRUE(w.depths_ok && w.leaves_clean);
        if (k.split) {
            EXPECT_GE(tree.inner_count, 1);
            EXPECT_GE(tree.face_count, 201);
            for (const zox_octree_node* c : root->children) {
                if (c) {
                    EXPECT_FLOAT_EQ(c->half_size, root->half_size / 2);
                }
            }
        } else {
            EXPECT_EQ(tree.leaf_count, 1);
            EXPECT_EQ(tree.inner_count, 0);
            EXPECT_EQ(tree.face_count, 200);
        }
        // Building again gives the same tree, not one on top of the last.
        ASSERT_TRUE(tree.octree_create());
        EXPECT_EQ(tree.leaf_count, w.leaves);
        EXPECT_EQ(tree.inner_count, w.inner);
        EXPECT_EQ(tree.face_count, w.faces);
        tree.octree_release();
        EXPECT_EQ(tree.get_root(), nullptr);
        EXPECT_EQ(tree.leaf_count + tree.inner_count + tree.face_count, 0);
        EXPECT_EQ(tree.max_depth, w.deepest) << "the deepest level is kept";
    }

    // A root of half size 300 splits at its first face.
    placed big(make_mesh({{-300, -300, -300}, {300, 300, 300}, {300, -300, 0}}, {{0, 1, 2}}));
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&big.ref));
    ASSERT_TRUE(tree.octree_create());
    EXPECT_FLOAT_EQ(tree.get_root()->half_size, 300);
    EXPECT_EQ(tree.get_root()->leaf, 0);
    EXPECT_EQ(tree.inner_count, 1);
    EXPECT_EQ(tree.max_depth, 1u);
    const tree_walk w(tree.get_root());
    EXPECT_EQ(w.leaves, tree.leaf_count);
    EXPECT_GE(w.leaves, 2);
    EXPECT_EQ(w.holders(&big.mesh().faces.faces[0]), w.leaves) << "every leaf is there for it";
}

TEST_F(Octree, TriangleInCubeTest) {
    open_octree t;
    const zox_point m(0, 0, 0);
    struct Case {
        const char* what;
        zox_point a, b, c;
        bool in;
    } cases[] = {
        {"inside", {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0.2f}, true},
        // In a face plane, with either winding (with its normal pointing into
        // the cube the plane test alone would take it).
        {"in the +x face plane", {1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}, {1, 0, 0.5f}, false},
        {"in the +x face plane, reversed", {1, 0.5f, -0.5f}, {1, -0.5f, -0.5f}, {1, 0, 0.5f}, false},
        {"in the -y face plane", {-0.5f, -1, -0.5f}, {0.5f, -1, -0.5f}, {0, -1, 0.5f}, false},
        {"in the -y face plane, reversed", {0.5f, -1, -0.5f}, {-0.5f, -1, -0.5f}, {0, -1, 0.5f}, false},
        {"just inside the +x face", {0.999f, 0.5f, -0.5f}, {0.999f, -0.5f, -0.5f}, {0.999f, 0, 0.5f}, true},
        {"touching from outside", {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, false},
        {"beyond -z", {0, 0, -1.5f}, {1, 0, -1.5f}, {0, 1, -1.2f}, false},
        // Its box overlaps the cube and its plane cuts it, though the triangle
        // itself passes beside the cube.
        {"beside, plane through", {0.9f, 1.1f, -5}, {1.1f, 0.9f, -5}, {1.0f, 1.0f, 5}, true},
        {"large, through the middle", {-50, -50, 0.3f}, {50, -50, 0.3f}, {0, 50, 0.3f}, true},
        {"plane misses the cube", {-3, -3, 2}, {3, -3, 0.9f}, {0, 3, 5}, false},
    };
    for (const Case& k : cases) EXPECT_EQ(t.in_cube(k.a, k.b, k.c, m, 1), k.in) << k.what;
}

TEST_F(Octree, NoFaceDropsOutOfTheTree) {
    // 250 faces make the root split; a square lies in the root's middle plane
    // x = 0 and one lies at the scene's lowest point, in the root's own surface.
    zox_mesh mesh = small_triangles(250);
    std::vector<zox_vertex>& v = mesh.frames[0].vertices;
    const float cx = 0;  // the root's centre
    const uint32_t b = uint32_t(v.size());
    const zox_point extra[6] = {{cx, -10, -10},   {cx, 10, -10},   {cx, 0, 10},
                                {-50, -100, -50}, {50, -100, -50}, {0, -100, 50}};
    for (const zox_point& p : extra) {
        zox_vertex x;
        x.pos = p;
        v.push_back(x);
    }
    zox_face f;
    f.idx[0] = b, f.idx[1] = b + 1, f.idx[2] = b + 2;
    mesh.faces.faces.push_back(f);
    f.idx[0] = b + 3, f.idx[1] = b + 4, f.idx[2] = b + 5;
    mesh.faces.faces.push_back(f);

    placed a(std::move(mesh));
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));
    ASSERT_TRUE(tree.octree_create());
    const zox_octree_node* root = tree.get_root();
    ASSERT_EQ(root->leaf, 0);
    ASSERT_FLOAT_EQ(root->center.x, cx);
    const zox_face* middle = &a.mesh().faces.faces[250];
    const zox_face* floor = &a.mesh().faces.faces[251];
    // Not in the children whose +x face it lies in.
    for (int i = 0; i < 4; ++i) {
        if (!root->children[i]) continue;
        EXPECT_EQ(tree_walk(root->children[i]).holders(middle), 0) << i;
    }
    const tree_walk w(root);
    EXPECT_GE(w.holders(middle), 1);
    EXPECT_GE(w.holders(floor), 1);

    zox_camera cam = overview();
    EXPECT_EQ(tree.octree_draw(false, &cam, 1), 252u) << "every face is queued once";
}

TEST_F(Octree, FacesAreQueuedOncePerFrame) {
    // 201 faces split the root; the big triangle crosses the middle.
    zox_mesh mesh = small_triangles(201);
    std::vector<zox_vertex>& v = mesh.frames[0].vertices;
    const uint32_t b = uint32_t(v.size());
    for (const zox_point& p : {zox_point(-60, 3, 7), zox_point(60, 5, 9), zox_point(0, 40, 11)}) {
        zox_vertex x;
        x.pos = p;
        v.push_back(x);
    }
    zox_face f;
    f.idx[0] = b, f.idx[1] = b + 1, f.idx[2] = b + 2;
    mesh.faces.faces.push_back(f);
    placed a(std::move(mesh));
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));

    // Before the tree is built the buffers are emptied and nothing is queued.
    zox_camera cam = overview();
    const zox_camera before(cam);
    EXPECT_EQ(tree.octree_draw(false, &cam, 1), 0u);
    EXPECT_EQ(a.mesh().dbuf.count, 0u);
    EXPECT_TRUE(same_frame(cam, before));

    ASSERT_TRUE(tree.octree_create());
    const tree_walk w(tree.get_root());
    ASSERT_GE(w.holders(&a.mesh().faces.faces[201]), 2) << "the big triangle is on several leaves";
    EXPECT_EQ(tree.octree_draw(false, &cam, 2), 202u);
    EXPECT_EQ(a.mesh().dbuf.count, 3u * 202);
    std::vector<size_t> q = queued(a.mesh());
    std::sort(q.begin(), q.end());
    EXPECT_EQ(std::unique(q.begin(), q.end()), q.end()) << "no face twice";
    EXPECT_EQ(q.size(), 202u);

    // The same frame number again (or an older one) queues nothing.
    EXPECT_EQ(tree.octree_draw(false, &cam, 2), 0u);
    EXPECT_EQ(a.mesh().dbuf.count, 0u);
    EXPECT_EQ(tree.octree_draw(false, &cam, 1), 0u);
    EXPECT_EQ(tree.octree_draw(false, &cam, 3), 202u);
}

// Child i of a node holds the octant whose x, y and z lie above the centre
// where bits 2, 1 and 0 of i are set; a visible tree queues its leaves in child
// order, depth first, and a leaf's faces in the order of their mesh. Faces of
// the eight octants of [-100, 100]^3, listed mixed up, split the root once into
// eight leaves; one more face, listed last, crosses x = 0 below y = 0 and z = 0,
// so children 0 and 4 hold it and it is queued with child 0's.
TEST_F(Octree, ChildrenHoldTheirOctantsAndAreQueuedInIndexOrder) {
    const int order[8] = {5, 2, 7, 0, 3, 6, 1, 4};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> at(10, 90);
    std::vector<zox_point> v;
    std::vector<tri> f;
    std::vector<int> octant;  // of each face, from the signs of its corners
    for (int k = 0; k < 30; ++k)
        for (int o : order) {
            const zox_point sign(o & 4 ? 1 : -1, o & 2 ? 1 : -1, o & 1 ? 1 : -1);
            zox_point p(sign.x * at(rng), sign.y * at(rng), sign.z * at(rng));
            if (k == 0 && o == 0) p = zox_point(-100, -100, -100);  // the root's corners
            if (k == 0 && o == 7) p = zox_point(98, 98, 98);
            const uint32_t b = uint32_t(v.size());
            v.insert(v.end(), {p, p + zox_point(2, 0, 0.5f), p + zox_point(0.5f, 2, 2)});
            f.push_back({b, b + 1, b + 2});
            octant.push_back(o);
        }
    const uint32_t b = uint32_t(v.size());
    v.insert(v.end(), {zox_point(-30, -60, -40), zox_point(30, -50, -40), zox_point(0, -40, -20)});
    f.push_back({b, b + 1, b + 2});
    placed a(make_mesh(v, f));
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));
    ASSERT_TRUE(tree.octree_create());
    const zox_octree_node* root = tree.get_root();
    ASSERT_FALSE(root->leaf);
    ASSERT_TRUE(near3(root->center, zox_point(0, 0, 0)));
    ASSERT_FLOAT_EQ(root->half_size, 100);

    zox_face* across = &a.mesh().faces.faces.back();
    std::vector<size_t> want;  // the faces in the order they must be queued
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(::testing::Message() << "child " << i);
        const zox_octree_node* child = root->children[i];
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(child->leaf);
        EXPECT_TRUE(near3(child->center, zox_point(i & 4 ? 50 : -50, i & 2 ? 50 : -50, i & 1 ? 50 : -50)));
        std::vector<zox_face*> held;
        for (size_t k = 0; k < octant.size(); ++k)
            if (octant[k] == i) {
                held.push_back(&a.mesh().faces.faces[k]);
                want.push_back(k);
            }
        if (i == 0 || i == 4) held.push_back(across);
        if (i == 0) want.push_back(f.size() - 1);
        EXPECT_EQ(child->faces, held);
    }
    zox_camera cam = overview();
    EXPECT_EQ(tree.octree_draw(false, &cam, 1), want.size());
    EXPECT_EQ(queued(a.mesh()), want);
}

TEST_F(Octree, UnitsInOutlineModeGetTheEdgesOfTheirVisibleFaces) {
    placed a(small_triangles(201));
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));
    ASSERT_TRUE(tree.octree_create());
    zox_camera cam = overview();

    // Drawing in outline mode switches the unit's buffers to lines; the octree
    // must keep filling them as lines, or draw_cx would read triangles as lines.
    EXPECT_EQ(a.unit->draw(false, &cam, nullptr, 1, zox_matrix3(), zox_point(), true), 201u);
    EXPECT_EQ(tree.octree_draw(false, &cam, 2), 201u);
    const zox_mesh& m = a.mesh();
    ASSERT_EQ(m.dbuf.count, 6u * 201);
    std::vector<size_t> seen;
    for (uint32_t i = 0; i < m.dbuf.count; i += 6) {
        const uint32_t* e = m.dbuf.indices + i;
        EXPECT_TRUE(e[1] == e[2] && e[3] == e[4] && e[5] == e[0]) << "a b b c c a at " << i;
        for (size_t k = 0; k < m.faces.faces.size(); ++k) {
            const zox_face& f = m.faces.faces[k];
            if (f.idx[0] == e[0] && f.idx[1] == e[1] && f.idx[2] == e[3]) seen.push_back(k);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 201);
    EXPECT_EQ(a.unit->draw(false, &cam, nullptr, 3, zox_matrix3(), zox_point(), true), 201u);

    // Back in triangle mode the octree queues triangles again.
    EXPECT_EQ(a.unit->draw(false, &cam, nullptr, 4, zox_matrix3(), zox_point(), false), 201u);
    EXPECT_EQ(tree.octree_draw(false, &cam, 5), 201u);
    EXPECT_EQ(m.dbuf.count, 3u * 201);
}

TEST_F(Octree, CameraIsRestoredExactly) {
    zox_coordsys f1(zox_point(7, -3, 2));
    f1.rotate_axis(AXIS_X, 0.4f);
    f1.rotate_axis(AXIS_Y, 1.1f);
    placed a(small_triangles(300), f1);
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));
    ASSERT_TRUE(tree.octree_create());

    zox_camera cam = make_camera(zox_point(30, 20, 400), zox_point(0, 0, 0));
    cam.yaw(0.3f);  // axes no longer exactly orthonormal
    cam.roll(0.2f);
    const zox_camera before(cam);
    EXPECT_GT(tree.octree_draw(false, &cam, 1), 0u);
    EXPECT_TRUE(same_frame(cam, before));
    EXPECT_EQ(cam.normal_frustum.apex, &cam.origin);
}

TEST_F(Octree, QueuesEveryFaceThatTouchesTheFrustumAndNoneFarOutsideIt) {
    // Random triangles of many sizes in three references with different frames;
    // their world positions are kept to test each one against the frustum.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-400, 400), size(-30, 30), angle(-PI, PI);
    std::vector<std::unique_ptr<placed>> refs;
    std::vector<std::vector<std::array<zox_point, 3>>> world;
    for (int r = 0; r < 3; ++r) {
        zox_coordsys frame(zox_point(at(rng) / 4, at(rng) / 4, at(rng) / 4));
        frame.rotate_axis(AXIS_Y, angle(rng));
        frame.rotate_axis(AXIS_X, angle(rng));
        frame.update_vectors();
        std::vector<zox_point> v;
        std::vector<tri> f;
        world.emplace_back();
        for (int i = 0; i < 3000; ++i) {
            const zox_point p(at(rng), at(rng), at(rng));
            const float s = i % 50 == 0 ? 8 : 1;  // a few large ones
            const zox_point q = p + zox_point(size(rng), size(rng), size(rng)) * s;
            const zox_point t = p + zox_point(size(rng), size(rng), size(rng)) * s;
            const uint32_t b = uint32_t(v.size());
            v.push_back(p);
            v.push_back(q);
            v.push_back(t);
            f.push_back({b, b + 1, b + 2});
            std::array<zox_point, 3> w;
            const zox_point loc[3] = {p, q, t};
            for (int k = 0; k < 3; ++k)
                w[k] = frame.origin + frame.x_axis * loc[k].x + frame.y_axis * loc[k].y + frame.z_axis * loc[k].z;
            world.back().push_back(w);
        }
        refs.emplace_back(new placed(make_mesh(v, f), frame));
    }
    open_octree tree;
    for (auto& p : refs) ASSERT_TRUE(tree.add_unitref(&p->ref));
    ASSERT_TRUE(tree.octree_create());
    EXPECT_GT(tree.max_depth, 1u);

    // The part of a triangle on the inner side of every plane, with a margin.
    auto touches = [](const zox_frustum& fr, const std::array<zox_point, 3>& t, float margin) {
        std::vector<zox_point> poly(t.begin(), t.end()), next;
        for (int i = 0; i < fr.count && !poly.empty(); ++i) {
            next.clear();
            for (size_t k = 0; k < poly.size(); ++k) {
                const zox_point& p = poly[k];
                const zox_point& q = poly[(k + 1) % poly.size()];
                const float dp = fr.planes[i].dist(p) - margin, dq = fr.planes[i].dist(q) - margin;
                if (dp >= 0) next.push_back(p);
                if ((dp >= 0) != (dq >= 0)) next.push_back(p + (q - p) * (dp / (dp - dq)));
            }
            poly.swap(next);
        }
        return !poly.empty();
    };

    // A face's box in the tree's frame meets the cube of every leaf that holds
    // it, and a leaf's sphere (radius sqrt(3) h) holds its cube. So when the
    // whole box lies more than 2 sqrt(3) h behind one side, h the largest half
    // size of those leaves, every such leaf is out of view and the face must not
    // be queued. The box's corners, in world coordinates, and that slack per face:
    std::map<const zox_face*, float> largest_leaf;
    for (const zox_octree_node* leaf : tree_walk(tree.get_root()).leaf_nodes)
        for (const zox_face* f : leaf->faces) largest_leaf[f] = std::max(largest_leaf[f], leaf->half_size);
    zox_coordsys shared;
    refs[0]->ref.get_csys(shared);
    std::vector<std::vector<std::array<zox_point, 8>>> boxes(refs.size());
    std::vector<std::vector<float>> slack(refs.size());
    for (size_t r = 0; r < refs.size(); ++r) {
        const zox_mesh& mesh = refs[r]->mesh();
        for (const zox_face& f : mesh.faces.faces) {
            zox_point lo = mesh.frames[0].vertices[f.idx[0]].pos, hi = lo;
            for (uint32_t k : f.idx)
                for (unsigned a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], mesh.frames[0].vertices[k].pos[a]);
                    hi[a] = std::max(hi[a], mesh.frames[0].vertices[k].pos[a]);
                }
            std::array<zox_point, 8> corners;
            for (int c = 0; c < 8; ++c) {
                const zox_point p(c & 4 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 1 ? hi.z : lo.z);
                corners[c] = shared.origin + shared.x_axis * p.x + shared.y_axis * p.y + shared.z_axis * p.z;
            }
            boxes[r].push_back(corners);
            ASSERT_TRUE(largest_leaf.count(&f)) << "a face out of the tree";
            slack[r].push_back(2 * std::sqrt(3.0f) * largest_leaf[&f]);
        }
    }
    auto far_outside = [](const zox_frustum& fr, const std::array<zox_point, 8>& box, float by) {
        for (int i = 0; i < fr.count; ++i) {
            float most_inside = -INFINITY;
            for (const zox_point& p : box) most_inside = std::max(most_inside, fr.planes[i].dist(p));
            if (most_inside < -by) return true;
        }
        return false;
    };

    std::uniform_real_distribution<float> eye(-700, 700);
    unsigned frame = 1;
    size_t touching_total = 0, queued_total = 0, far_total = 0;
    for (int c = 0; c < 12; ++c) {
        zox_camera cam = make_camera(zox_point(eye(rng), eye(rng), eye(rng)),
                                     zox_point(at(rng) / 2, at(rng) / 2, at(rng) / 2));
        cam.far_half_width = c % 2 ? 3 : 8;  // narrow and wide views
        cam.calculate_normal_frustum();
        const zox_frustum world_frustum = cam.normal_frustum;
        const unsigned n = tree.octree_draw(false, &cam, ++frame);
        size_t sum = 0;
        for (size_t r = 0; r < refs.size(); ++r) {
            const zox_mesh& mesh = refs[r]->mesh();
            sum += mesh.dbuf.count / 3;
            // The faces in the draw buffer, found by their corners.
            std::map<std::array<uint32_t, 3>, size_t> face_at;
            for (size_t i = 0; i < mesh.faces.faces.size(); ++i) {
                const uint32_t* x = mesh.faces.faces[i].idx;
                face_at[{x[0], x[1], x[2]}] = i;
            }
            std::vector<bool> queued_here(mesh.faces.faces.size(), false);
            for (uint32_t q = 0; q + 2 < mesh.dbuf.count; q += 3) {
                const uint32_t* x = mesh.dbuf.indices + q;
                const auto it = face_at.find({x[0], x[1], x[2]});
                ASSERT_NE(it, face_at.end()) << "the buffer holds a face of the mesh";
                queued_here[it->second] = true;
            }
            for (size_t i = 0; i < mesh.faces.faces.size(); ++i) {
                const bool in = queued_here[i];
                if (touches(world_frustum, world[r][i], 0.01f)) {
                    ++touching_total;
                    EXPECT_TRUE(in) << "camera " << c << " reference " << r << " face " << i;
                }
                if (far_outside(world_frustum, boxes[r][i], slack[r][i] + 0.01f)) {
                    ++far_total;
                    EXPECT_FALSE(in) << "camera " << c << " reference " << r << " face " << i << " lies far outside";
                }
                queued_total += in;
            }
        }
        EXPECT_EQ(sum, n);

        // The node-by-node walk over the tree, with the frustum the draw left in
        // the tree's frame, fills the buffers with the same faces in the same order.
        std::vector<std::vector<uint32_t>> drawn;
        for (auto& p : refs) {
            const zox_draw_buffer& d = p->mesh().dbuf;
            drawn.emplace_back(d.indices, d.indices + d.count);
            p->mesh().dbuf.count = 0;
        }
        EXPECT_EQ(tree.node_walk(cam.normal_frustum, ++frame), n);
        for (size_t r = 0; r < refs.size(); ++r) {
            const zox_draw_buffer& d = refs[r]->mesh().dbuf;
            EXPECT_TRUE(std::vector<uint32_t>(d.indices, d.indices + d.count) == drawn[r])
                << "camera " << c << " reference " << r;
        }
    }
    EXPECT_GT(touching_total, 1000u) << "the cameras saw the scene";
    EXPECT_LT(queued_total, 12u * 9000) << "and the tree culled some of it";
    EXPECT_GT(far_total, 1000u) << "many faces lay far outside";
}

// Faces that overlap in one plane, share one edge or meet in one point cross a
// whole layer of cells at every depth; splitting them only copies them. The
// tree stays within its documented size, holds every face, and (built in a
// child process under a 1 GiB address-space limit) costs next to nothing.
TEST_F(Octree, OverlappingFacesStayWithinTheSizeBound) {
    const int n = 300;
    const zox_point centre(3.17f, -2.71f, 1.41f);
    zox_point u(1, 0.3f, 0.2f), w(-0.2f, 0.4f, 1);
    u.normalize();
    w = w - u * w.dot(u);
    w.normalize();
    struct shape {
        const char* name;
        std::vector<zox_point> v;
        std::vector<tri> f;
    };
    shape fan{"around one point", {centre}, {}}, plane{"in one plane", {}, {}}, edge{"on one edge", {}, {}},
        apart{"alone in far corners", {}, {}};
    for (int i = 0; i < n; ++i) {
        const float a = 2 * PI * i / n;
        fan.v.push_back(centre + u * (80 * std::cos(a)) + w * (80 * std::sin(a)));
        fan.f.push_back({0, uint32_t(1 + i), uint32_t(1 + (i + 1) % n)});
        // Nearly the same big triangle again and again, in the plane z = 0.3.
        const uint32_t b = uint32_t(plane.v.size());
        const float d = 0.01f * i;
        plane.v.insert(plane.v.end(),
                       {zox_point(-150 + d, -150, 0.3f), zox_point(150, -150 + d, 0.3f), zox_point(0, 150 - d, 0.3f)});
        plane.f.push_back({b, b + 1, b + 2});
        // Triangles turning about the edge from (-90, 0.5, 0.5) to (90, 0.5, 0.5).
        const uint32_t e = uint32_t(edge.v.size());
        edge.v.insert(edge.v.end(), {zox_point(-90, 0.5f, 0.5f), zox_point(90, 0.5f, 0.5f),
                                     zox_point(0, 0.5f + 60 * std::cos(a), 0.5f + 60 * std::sin(a))});
        edge.f.push_back({e, e + 1, e + 2});
    }
    // Two small triangles in opposite corners of a huge box: each ends a chain
    // of nodes, one a level, down to the size of a leaf.
    for (const float at : {-1e6f, 1e6f}) {
        const uint32_t s = uint32_t(apart.v.size());
        const zox_point p(at, at, at);
        apart.v.insert(apart.v.end(), {p, p + zox_point(1, 0, 0), p + zox_point(0, 1, 0)});
        apart.f.push_back({s, s + 1, s + 2});
    }
    for (const shape* sh : {&fan, &plane, &edge, &apart}) {
        SCOPED_TRACE(sh->name);
        placed a(make_mesh(sh->v, sh->f));
        open_octree tree;
        ASSERT_TRUE(tree.add_unitref(&a.ref));
        ASSERT_TRUE(tree.octree_create());
        const tree_walk walk(tree.get_root());
        EXPECT_TRUE(walk.depths_ok && walk.leaves_clean);
        EXPECT_EQ(tree.face_count, walk.faces);
        EXPECT_LE(size_t(tree.face_count), zox_octree::MAX_ENTRIES_PER_FACE * size_t(n + 1));
        EXPECT_LE(size_t(tree.leaf_count + tree.inner_count), zox_octree::MAX_DEPTH * size_t(tree.face_count) + 1);
        for (const zox_face& f : a.mesh().faces.faces) ASSERT_GE(walk.holders(&f), 1) << "no face drops out";
        zox_camera cam = overview();
        if (sh != &apart) {  // the far corners are out of its view
            EXPECT_EQ(tree.octree_draw(false, &cam, 1), unsigned(n));
        }

        const bool built_within_limit = zox_test::in_child_with_address_space(size_t(1) << 30, [&] {
            open_octree again;
            return again.add_unitref(&a.ref) && again.octree_create();
        });
        EXPECT_TRUE(built_within_limit);
    }
}

// A build that runs out of memory part way leaves no tree: nothing of it is
// drawn, and no draw buffer keeps the faces the last good tree queued.
TEST_F(Octree, AFailedBuildLeavesAnEmptyTree) {
    placed a(small_triangles(2000));
    open_octree tree;
    ASSERT_TRUE(tree.add_unitref(&a.ref));
    ASSERT_TRUE(tree.octree_create());
    zox_camera cam = overview();
    ASSERT_EQ(tree.octree_draw(false, &cam, 1), 2000u);
    ASSERT_GT(tree.inner_count, 3);
    for (int at : {0, 3}) {
        SCOPED_TRACE("node " + std::to_string(at) + " fails");
        fail_new::after(at);
        const bool built = tree.octree_create();
        fail_new::disarm();
        EXPECT_FALSE(built);
        EXPECT_EQ(tree.get_root(), nullptr);
        EXPECT_EQ(tree.face_count + tree.leaf_count + tree.inner_count, 0);
        a.mesh().dbuf.count = 7;
        EXPECT_EQ(tree.octree_draw(false, &cam, unsigned(2 + at)), 0u);
        EXPECT_EQ(a.mesh().dbuf.count, 0u);
    }
    EXPECT_TRUE(tree.octree_create()) << "and a later build works again";
    EXPECT_EQ(tree.octree_draw(false, &cam, 9), 2000u);
}
