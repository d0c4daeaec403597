// Face records, vertex normals and the per-vertex tangent basis.
#include "alloc_hook.h"
#include "unit_fixture.h"

#include "support/numbers.h"
#include "support/test_util.h"

#include <cmath>
#include <string>

using zox_test::near3;
using zox_test::PI;

namespace {

bool finite(const zox_point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Runs the pass alone on one mesh.
test_unit& solve(test_unit& unit, zox_mesh mesh) {
    unit.adopt(one_mesh_model(std::move(mesh)));
    unit.calculate_tangent_space();
    return unit;
}

const zox_point X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), O(0, 0, 0);

}  // namespace

struct basis_case {
    const char* name;
    zox_mesh mesh;
    zox_point normal, tangent, binormal;  // expected at every vertex
};

TEST(TangentSpace, BasisFollowsTheTextureMapping) {
    const basis_case cases[] = {
        {"one triangle",
         make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(0, 1, 0, 0, 1)}, {face(0, 1, 2)}), Z, X, Y},
        // Mirrored in u: the tangent turns, the binormal stays (no cross product).
        {"mirrored u",
         make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, -1, 0), vertex(0, 1, 0, 0, 1)}, {face(0, 1, 2)}), Z, -X, Y},
        // Shared vertices of coplanar faces: same basis, the normal still unit.
        {"two coplanar triangles", quad_mesh(0, 0, 2, 3), Z, X, Y},
        // Texture rotated a quarter turn: u grows along +y, v along -x.
        {"rotated mapping",
         make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 0, -1), vertex(0, 1, 0, 1, 0)}, {face(0, 1, 2)}), Z, Y, -X},
    };
    for (const basis_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_unit unit;
        solve(unit, c.mesh);
        for (const zox_vertex& v : unit.verts()) {
            EXPECT_TRUE(near3(v.normal, c.normal));
            EXPECT_TRUE(near3(v.tangent, c.tangent));
            EXPECT_TRUE(near3(v.binormal, c.binormal));
        }
    }
}

TEST(TangentSpace, FaceRecordsAndOnlyTheFirstVertexSet) {
    test_unit unit;
    zox_mesh m = make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(0, 1, 0, 0, 1)}, {face(0, 1, 2)});
    m.frames.push_back(m.frames[0]);
    m.frames[1].vertices[0].normal = zox_point(5, 5, 5);
    solve(unit, m);
    const zox_face& f = unit.mesh().faces.faces[0];
    EXPECT_EQ(f.mesh, &unit.mesh());
    // The single-precision factor 0.333333, not 1/3.
    EXPECT_EQ(f.center, zox_point(0.333333f, 0.333333f, 0));
    EXPECT_EQ(f.normal, Z);
    EXPECT_EQ(unit.mesh().frames[1].vertices[0].normal, zox_point(5, 5, 5));
}

TEST(TangentSpace, NormalAtAFoldIsTheSumOfTheUnitFaceNormals) {
    // Faces in the xy plane (normal +z) and in the xz plane (normal +y), the
    // second twice the area: the shared edge still gets the 45-degree direction.
    test_unit unit;
    solve(unit, make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(0, 1, 0, 0, 1), vertex(0, 0, 2, 0, 1)},
                          {face(0, 1, 2), face(0, 3, 1)}));
    const float h = std::sqrt(0.5f);
    EXPECT_TRUE(near3(unit.verts()[0].normal, zox_point(0, h, h)));
    EXPECT_TRUE(near3(unit.verts()[1].normal, zox_point(0, h, h)));
    EXPECT_TRUE(near3(unit.verts()[2].normal, Z));
    EXPECT_TRUE(near3(unit.verts()[3].normal, Y));
    EXPECT_TRUE(near3(unit.verts()[0].tangent, X));
}

TEST(TangentSpace, VertexSharedByManyFacesKeepsItsNormal) {
    // A fan of 256 thin triangles around vertex 0: a one-byte face count would
    // wrap to 0 here.
    std::vector<zox_vertex> v{vertex(0, 0, 0, 0.5f, 0.5f)};
    const int n = 256;
    for (int i = 0; i <= n; ++i) {
        const float a = 2 * PI * float(i) / float(n + 1);
        v.push_back(vertex(std::cos(a), std::sin(a), 0, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
    }
    zox_mesh m = make_mesh(v, {});
    for (uint32_t i = 1; i <= uint32_t(n); ++i) m.faces.faces.push_back(face(0, i, i + 1));
    test_unit unit;
    solve(unit, m);
    EXPECT_TRUE(near3(unit.verts()[0].normal, Z));
    EXPECT_TRUE(near3(unit.verts()[0].tangent, X));
    EXPECT_TRUE(near3(unit.verts()[0].binormal, Y));
}

struct degenerate_case {
    const char* name;
    zox_mesh mesh;
    std::vector<zox_point> normals, tangents, binormals;  // per vertex
};

TEST(TangentSpace, DegenerateInputEndsWithZeroVectorsNotNaN) {
    zox_mesh unused = quad_mesh(0, 0, 1, 1);
    unused.frames[0].vertices.push_back(vertex(9, 9, 9));
    unused.frames[0].vertices.back().normal = zox_point(1, 0, 0);  // held before: still dropped
    const degenerate_case cases[] = {
        {"vertex no face uses", unused, {Z, Z, Z, Z, O}, {X, X, X, X, O}, {Y, Y, Y, Y, O}},
        {"zero-area triangle",
         make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(2, 0, 0, 0, 1)}, {face(0, 1, 2)}),
         {O, O, O},
         {O, O, O},
         {O, O, O}},
        {"texture coordinates without extent",
         make_mesh({vertex(0, 0, 0, 0.5f, 0.5f), vertex(1, 0, 0, 0.5f, 0.5f), vertex(0, 1, 0, 0.5f, 0.5f)},
                   {face(0, 1, 2)}),
         {Z, Z, Z},
         {O, O, O},
         {O, O, O}},
        // A zero-area face beside a good one takes nothing from the good one.
        {"zero-area face beside a good one",
         make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(0, 1, 0, 0, 1), vertex(2, 0, 0, 0.3f, 0.9f)},
                   {face(0, 1, 2), face(0, 1, 3)}),
         {Z, Z, Z, O},
         {X, X, X, O},
         {Y, Y, Y, O}},
    };
    for (const degenerate_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_unit unit;
        solve(unit, c.mesh);
        const std::vector<zox_vertex>& v = unit.verts();
        ASSERT_EQ(v.size(), c.normals.size());
        for (size_t i = 0; i < v.size(); ++i) {
            SCOPED_TRACE("vertex " + std::to_string(i));
            EXPECT_TRUE(near3(v[i].normal, c.normals[i]));
            EXPECT_TRUE(near3(v[i].tangent, c.tangents[i]));
            EXPECT_TRUE(near3(v[i].binormal, c.binormals[i]));
        }
        for (const zox_face& f : unit.mesh().faces.faces) {
            EXPECT_TRUE(finite(f.normal));
            EXPECT_TRUE(finite(f.center));
        }
    }
}

TEST(TangentSpace, CounterAllocationFailureStopsAtThatMesh) {
    zox_mdata model;
    model.meshes.push_back(quad_mesh(0, 0, 1, 1));
    model.meshes.push_back(quad_mesh(0, 0, 1, 1));
    model.meshes.push_back(quad_mesh(0, 0, 1, 1));
    test_unit unit;
    unit.adopt(model);
    zox_test::log_capture log(zox_logger::logger);
    alloc_hook::fail_nothrow_array_new(1);  // the second mesh's counters
    unit.calculate_tangent_space();
    alloc_hook::disarm();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"calculate_tangent_space() can't allocate _u8[]"}));
    EXPECT_TRUE(near3(unit.verts(0)[0].normal, Z)) << "earlier meshes are finished";
    for (size_t m = 1; m < 3; ++m) {
        EXPECT_EQ(unit.verts(m)[0].normal, O) << "mesh " << m << " is left as it was";
        EXPECT_EQ(unit.mesh(m).faces.faces[0].mesh, nullptr);
    }
}
