/*
 * Tests subdivide(), which turns each triangle into four, against hand-worked values and against a
 * second implementation kept in the file. Hand-built meshes pin down the weights, numbering and
 * edge cases. Random grids and a double cone go through both implementations, and same_mesh
 * compares the results bit for bit. That comparison holds only if both number new vertices in
 * ascending edge order, emit faces in the same order and do their float arithmetic in the same
 * sequence. Most tests call through quiet_subdivide, which keeps the progress output out of the
 * test log.
 */
#include <zox/import.h>

#include "mesh_fixtures.h"
#include "support/numbers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>

using fixtures::face;
using fixtures::mesh;
using fixtures::vertex;

namespace {

// Loop subdivision written the slow and obvious way, with ordered maps, as the
// definition reads. The library's version must give the same bits.
zox_mesh reference_subdivide(const zox_mesh& src) {
    typedef std::pair<uint32_t, uint32_t> edge_key;
    // Puts the smaller index first, so an edge walked as (5, 2) by one face and (2, 5) by its
    // neighbour lands on one map entry.
    auto key = [](uint32_t a, uint32_t b) { return edge_key(std::min(a, b), std::max(a, b)); };
    const std::vector<zox_vertex>& sv = src.frames[0].vertices;
    const std::vector<zox_face>& sf = src.faces.faces;

    zox_mesh out;
    out.unit = src.unit;
    out.mtl = src.mtl;
    out.size = src.size;
    for (int i = 0; i < 3; ++i) out.lights[i] = src.lights[i], out.bump_lights[i] = src.bump_lights[i];
    // Old vertices keep their indices 0 to sv.size() - 1 and edge vertices are appended after
    // them, so the new faces can use old corner indices unchanged.
    std::vector<zox_vertex> nv = sv;
    for (zox_vertex& v : nv) v.ts_stamp = 0;

    // A face that names a vertex at two corners is listed twice for it, so the length of a list
    // counts corners, not distinct faces.
    std::map<uint32_t, std::vector<uint32_t>> vertex_faces;
    std::map<edge_key, std::vector<uint32_t>> edge_faces;
    std::map<edge_key, uint32_t> edge_vertex;
    for (uint32_t f = 0; f < sf.size(); ++f)
        for (int k = 0; k < 3; ++k) vertex_faces[sf[f].idx[k]].push_back(f);
    // Faces are visited in order, so each edge's list is in ascending face order. The edge rule
    // below depends on this when it takes the first two entries.
    for (uint32_t f = 0; f < sf.size(); ++f)
        for (int i = 0; i < 3; ++i) edge_faces[key(sf[f].idx[i], sf[f].idx[(i + 1) % 3])].push_back(f);

    // The map iterates by smaller index, then larger, and this order alone fixes the number each
    // edge vertex gets.
    for (const auto& e : edge_faces) {
        const uint32_t a = e.first.first, b = e.first.second;
        zox_vertex v;
        // An edge listed once is a boundary and gets its plain midpoint. With two or more entries,
        // only the first two supply opposite corners.
        if (e.second.size() == 1) {
            v.pos = (sv[a].pos + sv[b].pos) * 0.5f;
        } else {
            const zox_face& f0 = sf[e.second[0]];
            const zox_face& f1 = sf[e.second[1]];
            // Subtracting both ends from the index sum leaves the third corner: for face (0, 1, 2)
            // and edge (1, 2), 3 - 1 - 2 = 0. Unsigned wraparound in the sum cancels out again. If
            // the face repeats a corner, the result is still one of its own indices.
            const uint32_t o0 = f0.idx[0] + f0.idx[1] + f0.idx[2] - a - b;
            const uint32_t o1 = f1.idx[0] + f1.idx[1] + f1.idx[2] - a - b;
            // The weights are 3/8 for each end and 1/8 for each opposite corner. Regrouping the
            // terms could change the last bit and break the exact comparison.
            v.pos = ((sv[a].pos + sv[b].pos) * 3.0f + sv[o0].pos + sv[o1].pos) * 0.125f;
        }
        v.u = (sv[a].u + sv[b].u) * 0.5f;
        v.v = (sv[a].v + sv[b].v) * 0.5f;
        edge_vertex[e.first] = uint32_t(nv.size());
        nv.push_back(v);
    }

    for (const zox_face& f : sf) {
        const uint32_t i0 = f.idx[0], i1 = f.idx[1], i2 = f.idx[2];
        const uint32_t m0 = edge_vertex.at(key(i0, i1)), m1 = edge_vertex.at(key(i1, i2)),
                       m2 = edge_vertex.at(key(i2, i0));
        // Three corner faces come first, then the middle one, all wound like the source face.
        // Source face f therefore yields faces 4f to 4f + 3.
        out.faces.faces.push_back(face(i0, m0, m2));
        out.faces.faces.push_back(face(i1, m1, m0));
        out.faces.faces.push_back(face(i2, m2, m1));
        out.faces.faces.push_back(face(m0, m1, m2));
    }

    // Positions are read from sv and written to nv, so a vertex that has already moved never
    // influences a later one.
    for (const auto& vf : vertex_faces) {
        const uint32_t p = vf.first;
        // Collects the other corners of each listed face. Around a closed fan each neighbour turns
        // up twice; at the two ends of an open fan it turns up once.
        std::vector<uint32_t> s;
        for (uint32_t f : vf.second)
            for (int k = 0; k < 3; ++k)
                if (sf[f].idx[k] != p) s.push_back(sf[f].idx[k]);
        if (s.size() < 2) continue;  // decided: such a vertex stays where it is
        // Sorting puts repeats side by side, so an entry that differs from those next to it is a
        // single one. The two ends have just one entry beside them and are tested on their own.
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        int first = -1, second = -1;
        if (s[0] != s[1]) first = int(s[0]);
        if (s[n - 1] != s[n - 2]) second = int(s[n - 1]);
        // With more than two singles the last one found here wins, even over the top end. For {1,
        // 1, 1, 2, 3, 4} the end test sets second to 4, then this loop sets first to 2 and second
        // to 3.
        for (size_t j = 1; j + 1 < n; ++j)
            if (s[j] != s[j - 1] && s[j] != s[j + 1]) {
                if (first < 0)
                    first = int(s[j]);
                else
                    second = int(s[j]);
            }
        s.erase(std::unique(s.begin(), s.end()), s.end());
        // J counts distinct neighbours and F counts face corners. A closed fan has as many of one
        // as of the other, while an open fan has one neighbour more.
        const size_t J = s.size(), F = vf.second.size();
        const zox_point& pp = sv[p].pos;
        zox_point sum;
        // Adds neighbours in ascending index order. Float addition depends on order, so the order
        // is part of the expected bits.
        for (uint32_t q : s) sum += sv[q].pos;
        // The general formula also works out to 1/16 for six neighbours, but it goes through a
        // rounded cosine. The constants here are exact.
        if (J == F && J == 6) {
            nv[p].pos = pp * 0.625f + sum * 0.0625f;
        } else if (J == F) {
            // For four neighbours the cosine is 0 and c is 3, so beta is (0.625 - 9/64) / 4 =
            // 0.12109375 and the vertex keeps 0.515625 of itself. The work is done in double and
            // narrowed once, which also affects the final bits.
            const double c = 3.0 + 2.0 * std::cos(2.0 * zox_test::PI_D / double(J));
            const float beta = float((0.625 - c * c / 64.0) / double(J));
            nv[p].pos = pp * (1.0f - float(J) * beta) + sum * beta;
        } else if (first >= 0 && second >= 0) {
            nv[p].pos = pp * 0.75f + (sv[first].pos + sv[second].pos) * 0.125f;
        }  // decided: a boundary vertex without two single neighbours stays
    }
    out.frames.resize(1);
    out.frames[0].vertices = nv;
    return out;
}

// subdivide() prints progress lines to standard output; capturing and dropping them leaves just
// the mesh.
zox_mesh quiet_subdivide(const zox_mesh& m) {
    zox_mesh out;
    zox_test::capture_stdout([&] { out = subdivide(m); });
    return out;
}

::testing::AssertionResult same_mesh(const zox_mesh& got, const zox_mesh& want) {
    // Checked before anything else because the next lines index frames[0].
    if (got.frames.size() != 1) return ::testing::AssertionFailure() << got.frames.size() << " vertex sets";
    const std::vector<zox_vertex>& gv = got.frames[0].vertices;
    const std::vector<zox_vertex>& wv = want.frames[0].vertices;
    if (gv.size() != wv.size()) return ::testing::AssertionFailure() << gv.size() << " vertices, want " << wv.size();
    for (size_t i = 0; i < gv.size(); ++i)
        if (!fixtures::same_bits(gv[i], wv[i]))
            return ::testing::AssertionFailure()
                   << "vertex " << i << ": (" << gv[i].pos.x << ", " << gv[i].pos.y << ", " << gv[i].pos.z << ") want ("
                   << wv[i].pos.x << ", " << wv[i].pos.y << ", " << wv[i].pos.z << ")";
    const std::vector<zox_face>& gf = got.faces.faces;
    const std::vector<zox_face>& wf = want.faces.faces;
    if (gf.size() != wf.size()) return ::testing::AssertionFailure() << gf.size() << " faces, want " << wf.size();
    for (size_t f = 0; f < gf.size(); ++f) {
        for (int k = 0; k < 3; ++k)
            if (gf[f].idx[k] != wf[f].idx[k])
                return ::testing::AssertionFailure()
                       << "face " << f << " corner " << k << ": " << gf[f].idx[k] << " want " << wf[f].idx[k];
        // New faces must have stamp, mesh, center and normal at their defaults, so nothing
        // computed for a source face leaks into the result.
        if (gf[f].stamp != 0 || gf[f].mesh || !(gf[f].center == zox_point()) || !(gf[f].normal == zox_point()))
            return ::testing::AssertionFailure() << "face " << f << " carries more than its indices";
    }
    if (got.dbuf.count != 0 || got.dbuf.indices) return ::testing::AssertionFailure() << "draw buffer not empty";
    // Materials, smoothing groups, lights and size are not compared here, so success says nothing
    // about them. Tests that care about those fields check them directly.
    return ::testing::AssertionSuccess();
}

// Weighted sum of points, for writing an expected position as a list of weights and corners.
zox_point mix(std::initializer_list<std::pair<float, zox_point>> terms) {
    zox_point r;
    for (const auto& t : terms) r += t.second * t.first;
    return r;
}

// Allows 1e-6 per coordinate because the expected values are summed in another order than the
// tested code may use.
void expect_near(const zox_point& got, const zox_point& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
}

// A torus grid (closed, every vertex of valence 6 before the diagonals are
// flipped at random), or the same grid open at its borders.
zox_mesh random_grid(std::mt19937& rng, uint32_t w, uint32_t h, bool closed) {
    zox_mesh m;
    m.frames.resize(1);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    // A closed grid reuses its first column and row as the far side, so w cells need w columns. An
    // open one needs w + 1.
    const uint32_t cols = closed ? w : w + 1, rows = closed ? h : h + 1;
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < cols; ++x)
            m.frames[0].vertices.push_back(
                vertex(float(x) + jitter(rng), float(y) + jitter(rng), jitter(rng), jitter(rng), jitter(rng)));
    // Wraps only in the closed case: with w = 3, column 3 becomes column 0. In an open grid x and
    // y stay below cols and rows, so the remainders change nothing.
    auto at = [&](uint32_t x, uint32_t y) { return (y % rows) * cols + (x % cols); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = at(x, y), b = at(x + 1, y), c = at(x, y + 1), d = at(x + 1, y + 1);
            // Picks the a-d or the b-c diagonal. Both splits wind their triangles the same way,
            // and the random choice moves valences away from 6.
            if (rng() % 2) {
                m.faces.faces.push_back(face(a, b, d));
                m.faces.faces.push_back(face(a, d, c));
            } else {
                m.faces.faces.push_back(face(a, b, c));
                m.faces.faces.push_back(face(b, d, c));
            }
        }
    return m;
}

// Seams (a vertex split in two for some of its faces), non-manifold fins on
// existing edges, degenerate faces, unused vertices, then the vertex numbers
// and the face order shuffled.
void roughen(std::mt19937& rng, zox_mesh& m) {
    std::vector<zox_vertex>& v = m.frames[0].vertices;
    std::vector<zox_face>& f = m.faces.faces;
    for (int s = 0; s < 3; ++s) {
        // Each corner that uses the old vertex has an even chance of moving to the copy, so edges
        // between the two groups of faces stop being shared.
        const uint32_t old = f[rng() % f.size()].idx[0];
        v.push_back(v[old]);
        v.back().u += 1;  // a texture seam: same position, other coordinates
        for (zox_face& fc : f)
            for (uint32_t& k : fc.idx)
                if (k == old && rng() % 2) k = uint32_t(v.size() - 1);
    }
    for (int s = 0; s < 4; ++s) {
        // Taken by value, since the insert below shifts or reallocates the face list.
        const zox_face base = f[rng() % f.size()];
        v.push_back(vertex(0.5f, 0.5f, 2.0f + float(s)));
        // The fin walks the edge in the opposite direction to its base face. Inserting at a random
        // place lets it come before the faces already there and so become one of the two that
        // count.
        f.insert(f.begin() + rng() % (f.size() + 1), face(base.idx[1], base.idx[0], uint32_t(v.size() - 1)));
    }
    const zox_face d = f[rng() % f.size()];
    f.push_back(face(d.idx[0], d.idx[0], d.idx[1]));
    f.push_back(face(d.idx[2], d.idx[2], d.idx[2]));
    v.push_back(vertex(9, 9, 9));

    // perm[i] is the new number of vertex i. The vertex array and the face corners must both go
    // through this same mapping, or faces would point at the wrong vertices.
    std::vector<uint32_t> perm(v.size());
    for (uint32_t i = 0; i < perm.size(); ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<zox_vertex> pv(v.size());
    for (uint32_t i = 0; i < v.size(); ++i) pv[perm[i]] = v[i];
    v = pv;
    for (zox_face& fc : f)
        for (uint32_t& k : fc.idx) k = perm[k];
    // Reordering changes which two faces come first on an edge shared by three or more.
    std::shuffle(f.begin(), f.end(), rng);
}

}  // namespace

TEST(Subdivide, OneTriangle) {
    const zox_mesh src = mesh({vertex(0, 0, 0, 0, 0), vertex(4, 0, 0, 1, 0), vertex(0, 8, 0, 0, 1)}, {face(0, 1, 2)});
    const zox_mesh m = quiet_subdivide(src);
    ASSERT_EQ(m.frames[0].vertices.size(), 6u);
    const std::vector<zox_vertex>& v = m.frames[0].vertices;
    // Edges in key order: (0,1) -> 3, (0,2) -> 4, (1,2) -> 5.
    EXPECT_EQ(v[3].pos, zox_point(2, 0, 0));
    EXPECT_EQ(v[4].pos, zox_point(0, 4, 0));
    EXPECT_EQ(v[5].pos, zox_point(2, 4, 0));
    // 3/4 of (0, 0, 0) plus 1/8 each of (4, 0, 0) and (0, 8, 0) gives (0.5, 1, 0). These inputs
    // and weights are exact in binary, so equality can be tested directly.
    EXPECT_EQ(v[0].pos, zox_point(0.5f, 1, 0));
    EXPECT_EQ(v[1].pos, zox_point(3, 1, 0));
    EXPECT_EQ(v[2].pos, zox_point(0.5f, 6, 0));
    EXPECT_EQ(v[5].u, 0.5f);
    EXPECT_EQ(v[5].v, 0.5f);
    const uint32_t want[4][3] = {{0, 3, 4}, {1, 5, 3}, {2, 4, 5}, {3, 5, 4}};
    ASSERT_EQ(m.faces.faces.size(), 4u);
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.faces.faces[f].idx[k], want[f][k]) << f;
}

TEST(Subdivide, ClosedTetrahedron) {
    const zox_mesh src = fixtures::tetrahedron();
    const zox_mesh m = quiet_subdivide(src);
    const std::vector<zox_vertex>& s = src.frames[0].vertices;
    const std::vector<zox_vertex>& v = m.frames[0].vertices;
    ASSERT_EQ(v.size(), 10u);
    ASSERT_EQ(m.faces.faces.size(), 16u);
    for (int p = 0; p < 4; ++p) {
        // Three neighbours: c = 3 + 2 cos 120° = 2, beta = (0.625 - 4/64) / 3 = 3/16, and the
        // vertex keeps 1 - 9/16 = 7/16.
        zox_point want = s[p].pos * (7.0f / 16);
        for (int q = 0; q < 4; ++q)
            if (q != p) want += s[q].pos * (3.0f / 16);
        expect_near(v[p].pos, want, "old vertex");
        EXPECT_EQ(v[p].u, s[p].u);  // texture coordinates of old vertices never change
    }
    // Edge (a, b) in key order; its opposite corners are the other two.
    int k = 4;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b, ++k) {
            zox_point want = (s[a].pos + s[b].pos) * 0.375f;
            for (int o = 0; o < 4; ++o)
                if (o != a && o != b) want += s[o].pos * 0.125f;
            expect_near(v[k].pos, want, "edge vertex");
            EXPECT_EQ(v[k].u, (s[a].u + s[b].u) * 0.5f);
            EXPECT_EQ(v[k].v, (s[a].v + s[b].v) * 0.5f);
        }
    // Every new face keeps its source face's winding: the outward normal.
    for (const zox_face& f : m.faces.faces) {
        // The cross product gives the face normal and c is three times its centre. Only the sign
        // of their dot product matters, and it takes the origin as the inside of the solid.
        const zox_point n = (v[f.idx[1]].pos - v[f.idx[0]].pos).cross(v[f.idx[2]].pos - v[f.idx[0]].pos);
        const zox_point c = v[f.idx[0]].pos + v[f.idx[1]].pos + v[f.idx[2]].pos;
        EXPECT_GT(n.dot(c), 0.0f);
    }
}

TEST(Subdivide, RegularGridInteriorVertex) {
    const zox_mesh src = fixtures::grid(2, 2);  // vertex 4 is interior with six neighbours
    const zox_mesh m = quiet_subdivide(src);
    const std::vector<zox_vertex>& s = src.frames[0].vertices;
    zox_point want = s[4].pos * 0.625f;
    // Neighbours 0 and 8 are joined to vertex 4 by cell diagonals, which brings the count to six.
    // The weights add up to 10/16 + 6/16 = 1.
    for (int q : {1, 3, 5, 7, 0, 8}) want += s[q].pos * 0.0625f;
    expect_near(m.frames[0].vertices[4].pos, want, "interior vertex");
    // Corner 2 lies on one face: 3/4 of itself and 1/8 of each boundary neighbour.
    expect_near(m.frames[0].vertices[2].pos, mix({{0.75f, s[2].pos}, {0.125f, s[1].pos}, {0.125f, s[5].pos}}),
                "boundary corner");
}

TEST(Subdivide, ThirdFaceOnAnEdgeIsIgnored) {
    // Faces 0, 1 and 2 share edge (0, 1); the opposite corners come from faces 0
    // and 1, whichever order the fin was added in.
    const zox_mesh src = mesh({vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0), vertex(0, -1, 0), vertex(0, 0, 5)},
                              {face(0, 1, 2), face(1, 0, 3), face(0, 1, 4)});
    const zox_mesh m = quiet_subdivide(src);
    const std::vector<zox_vertex>& s = src.frames[0].vertices;
    // Edge keys: (0,1) (0,2) (0,3) (0,4) (1,2) (1,3) (1,4); (0,1) is vertex 5.
    const zox_point want = ((s[0].pos + s[1].pos) * 3.0f + s[2].pos + s[3].pos) * 0.125f;
    // Vertices 0 to 3 all have z = 0, so the result does too. Letting the fin's corner at z = 5 in
    // with weight 1/8 would lift it to 0.625.
    EXPECT_TRUE(fixtures::same_bits(m.frames[0].vertices[5].pos, want));
    EXPECT_TRUE(same_mesh(m, reference_subdivide(src)));
}

TEST(Subdivide, SeamTakesBoundaryRules) {
    // Two triangles that share positions 1 and 2 but not indices: the square's
    // diagonal is two boundary edges, so its new vertices are plain midpoints.
    const zox_mesh src = mesh({vertex(0, 0, 0), vertex(2, 0, 0), vertex(0, 2, 0), vertex(2, 0, 0, 1),
                               vertex(0, 2, 0, 1), vertex(2, 2, 0)},
                              {face(0, 1, 2), face(3, 5, 4)});
    const zox_mesh m = quiet_subdivide(src);
    const std::vector<zox_vertex>& v = m.frames[0].vertices;
    // Edge keys: (0,1) (0,2) (1,2) (3,4) (3,5) (4,5) -> 6..11.
    EXPECT_EQ(v[8].pos, zox_point(1, 1, 0));
    EXPECT_EQ(v[9].pos, zox_point(1, 1, 0));
    // Vertices 1 and 3 start at the same position but end apart, because each takes its neighbours
    // from its own triangle.
    EXPECT_EQ(v[1].pos, zox_point(1.5f, 0.25f, 0));  // 3/4 self + 1/8 (0,0) + 1/8 (0,2)
    EXPECT_EQ(v[3].pos, zox_point(1.75f, 0.5f, 0));  // 3/4 self + 1/8 (2,2) + 1/8 (0,2)
}

TEST(Subdivide, DegenerateCornersKeepTheirPlace) {
    // Vertex 3 is named at all three corners of its only face (no neighbour
    // entries); vertex 4 at two corners of a face with vertex 0: a boundary
    // vertex whose one neighbour occurs twice.
    const zox_mesh src = mesh({vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0), vertex(5, 5, 5), vertex(7, 7, 7)},
                              {face(0, 1, 2), face(3, 3, 3), face(4, 4, 0)});
    const zox_mesh m = quiet_subdivide(src);
    EXPECT_EQ(m.frames[0].vertices[3].pos, zox_point(5, 5, 5));
    // The neighbour list is {0, 0}: one distinct neighbour against two corners, and no single
    // entry, so neither the closed nor the boundary rule applies.
    EXPECT_EQ(m.frames[0].vertices[4].pos, zox_point(7, 7, 7));
    // Also covers edge (0, 4), which face (4, 4, 0) lists twice. It takes the two-face rule with
    // vertex 4 as both opposite corners, giving (7 * 3 + 7 + 7) / 8 = 4.375 per coordinate instead
    // of the midpoint 3.5.
    EXPECT_TRUE(same_mesh(m, reference_subdivide(src)));
}

TEST(Subdivide, ResultCarriesOneVertexSetAndTheMeshFields) {
    zox_mesh src = fixtures::tetrahedron();
    // The second vertex set is copied before the first is changed, so the stamp and normal checks
    // below also show which set was used.
    src.frames.push_back(src.frames[0]);
    for (zox_vertex& v : src.frames[0].vertices) {
        v.ts_stamp = 99;
        v.normal = zox_point(0, 0, 1);
    }
    const zox_light light{};
    src.mtl = 2;
    src.lights[1] = &light;
    src.bump_lights[2] = &light;
    src.size.radius = 3;
    uint32_t indices[6] = {};
    src.dbuf.indices = indices;
    src.dbuf.count = 6;
    // same_mesh requires stamp 0 on each new face, so this value must not be passed on.
    src.faces.faces[0].stamp = 5;
    const zox_mesh m = quiet_subdivide(src);
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_EQ(m.mtl, 2);
    EXPECT_EQ(m.lights[1], &light);
    EXPECT_EQ(m.bump_lights[2], &light);
    EXPECT_EQ(m.size.radius, 3.0f);
    EXPECT_EQ(m.frames[0].vertices[0].ts_stamp, 0u);
    EXPECT_EQ(m.frames[0].vertices[0].normal, zox_point(0, 0, 1));  // old vertices are copies
    EXPECT_EQ(m.frames[0].vertices[4].normal, zox_point());         // new ones start at zero
    EXPECT_TRUE(same_mesh(m, reference_subdivide(src)));            // the draw buffer is not carried either
}

TEST(Subdivide, NewFacesKeepTheirSourceFaceMaterialAndSmoothing) {
    // Units split a mesh by material and smoothing group after it is loaded:
    // the four faces made from a face carry its group (-1, no group, too).
    zox_mesh src = fixtures::tetrahedron();
    const struct {
        int32_t mtl;
        uint32_t smoothing;
    } looks[4] = {{-1, 0}, {3, 0x80000001u}, {0, 4}, {2147483647, 0xffffffffu}};
    for (int f = 0; f < 4; ++f) {
        src.faces.faces[f].mtl = looks[f].mtl;
        src.faces.faces[f].smoothing = looks[f].smoothing;
    }
    const zox_mesh m = quiet_subdivide(src);
    ASSERT_EQ(m.faces.faces.size(), 16u);
    for (int f = 0; f < 16; ++f) {
        // Faces come out in source order, four at a time, so f / 4 is the source face: faces 4 to
        // 7 belong to face 1.
        EXPECT_EQ(m.faces.faces[f].mtl, looks[f / 4].mtl) << f;
        EXPECT_EQ(m.faces.faces[f].smoothing, looks[f / 4].smoothing) << f;
    }
}

TEST(Subdivide, ProgressLinesPerLevel) {
    zox_mesh m = fixtures::tetrahedron();
    const std::string out = zox_test::capture_stdout([&] {
        m = subdivide(m);
        m = subdivide(m);
    });
    EXPECT_EQ(m.faces.faces.size(), 64u);
    const std::string steps =
        "Build maps...\nCreate new vertices...\nCreate new faces...\nMove old points...\nFinalizing...\n";
    // The second level starts from 4 old plus 6 edge vertices, 10 in all, and 4 * 4 = 16 faces.
    EXPECT_EQ(out, "Starting to subdivide...\nnumber of vertices = 4\nnumber of faces = 4\n" + steps +
                       "Starting to subdivide...\nnumber of vertices = 10\nnumber of faces = 16\n" + steps);
}

TEST(Subdivide, EmptyMesh) {
    const zox_mesh m = quiet_subdivide(mesh({}, {}));
    // Even with no input vertices the result has one vertex set, so frames[0] can be indexed.
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_TRUE(m.frames[0].vertices.empty());
    EXPECT_TRUE(m.faces.faces.empty());
}

TEST(Subdivide, MatchesOrderedMapDefinitionOnRandomMeshes) {
    // A fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        const bool closed = round % 2 == 0;
        // Sides run from 3 to 11 cells. On a closed grid, fewer than 3 would make the neighbours
        // on both sides of a vertex the same one.
        zox_mesh src = random_grid(rng, 3 + rng() % 9, 3 + rng() % 9, closed);
        // In each group of four rounds, the first two use a plain closed and a plain open grid,
        // and the last two use the same kinds roughened.
        if (round % 4 >= 2) roughen(rng, src);
        SCOPED_TRACE(testing::Message() << "round " << round << (closed ? " closed" : " open"));
        const zox_mesh one = quiet_subdivide(src);
        ASSERT_TRUE(same_mesh(one, reference_subdivide(src)));
        // The second level sees valences 3..12 and the first level's seams.
        ASSERT_TRUE(same_mesh(quiet_subdivide(one), reference_subdivide(one)));
    }
}

TEST(Subdivide, HighValenceFanMatchesDefinition) {
    // One vertex with 200 neighbours, closed into a double cone: the neighbour
    // list is long enough for the library's larger sort.
    zox_mesh m;
    m.frames.resize(1);
    const int n = 200;
    for (int i = 0; i < n; ++i)
        m.frames[0].vertices.push_back(vertex(std::cos(i * 0.0314f), std::sin(i * 0.0314f), 0, float(i)));
    // The two apexes get indices 200 and 201, right after the ring. Each apex touches 200 faces,
    // so its neighbour list has 400 entries before duplicates go.
    m.frames[0].vertices.push_back(vertex(0, 0, 1));
    m.frames[0].vertices.push_back(vertex(0, 0, -1));
    // The lower cone walks each ring edge in reverse, so the two cones wind consistently. The
    // remainder joins ring vertex 199 back to 0 and leaves no boundary.
    for (uint32_t i = 0; i < n; ++i) {
        m.faces.faces.push_back(face(n, i, (i + 1) % n));
        m.faces.faces.push_back(face(n + 1, (i + 1) % n, i));
    }
    EXPECT_TRUE(same_mesh(quiet_subdivide(m), reference_subdivide(m)));
}
