#include <zox/import.h>

#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>

using fixtures::face;
using fixtures::mesh;
using fixtures::vertex;

namespace {

// Welding done the slow, literal way: sort (key, index) pairs, scan every
// window, keep survivors in an ordered map, follow redirections one step at a
// time.
void reference_weld(zox_mesh& m) {
    std::vector<zox_vertex>& verts = m.frames[0].vertices;
    const size_t n = verts.size();
    auto key_of = [](const zox_point& p) {
        const float dx = 1.0f - p.x, dy = 0.5f - p.y, dz = 0.25f - p.z;
        return dx * dx + dy * dy + dz * dz;
    };
    std::vector<std::pair<float, uint32_t>> sorted;
    for (uint32_t i = 0; i < n; ++i) sorted.push_back({key_of(verts[i].pos), i});
    // NaN keys (NaN coordinates) go last, like the library's bit order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (std::isnan(a.first) || std::isnan(b.first)) return !std::isnan(a.first) && std::isnan(b.first);
        return a.first < b.first;
    });
    std::vector<uint32_t> redirect(n);
    for (uint32_t i = 0; i < n; ++i) redirect[i] = i;
    for (size_t p = 0; p < n; ++p) {
        size_t w = p;
        while (w + 1 < n && double(sorted[w + 1].first) < double(sorted[p].first) + 1e-7) ++w;
        for (size_t q = w; q > p; --q) {
            const zox_point& a = verts[sorted[p].second].pos;
            const zox_point& b = verts[sorted[q].second].pos;
            const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 1e-14) {
                redirect[sorted[p].second] = sorted[q].second;
                break;
            }
        }
    }
    std::map<uint32_t, uint32_t> new_index;
    std::vector<zox_vertex> kept;
    for (uint32_t i = 0; i < n; ++i)
        if (redirect[i] == i) {
            new_index[i] = uint32_t(kept.size());
            kept.push_back(verts[i]);
        }
    for (zox_face& f : m.faces.faces)
        for (uint32_t& k : f.idx) {
            while (redirect[k] != k) k = redirect[k];
            k = new_index.at(k);
        }
    verts = kept;
}

void expect_same_mesh(const zox_mesh& got, const zox_mesh& want) {
    ASSERT_EQ(got.frames[0].vertices.size(), want.frames[0].vertices.size());
    for (size_t i = 0; i < got.frames[0].vertices.size(); ++i)
        ASSERT_TRUE(fixtures::same_bits(got.frames[0].vertices[i], want.frames[0].vertices[i])) << "vertex " << i;
    ASSERT_EQ(got.faces.faces.size(), want.faces.faces.size());
    for (size_t f = 0; f < got.faces.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(got.faces.faces[f].idx[k], want.faces.faces[f].idx[k]) << "face " << f;
}

}  // namespace

TEST(Weld, EmptyOrMissingVertexSetChangesNothing) {
    zox_mesh no_frames;
    weld_vertices(no_frames);
    EXPECT_TRUE(no_frames.frames.empty());

    zox_mesh m = mesh({}, {});
    weld_vertices(m);
    EXPECT_TRUE(m.frames[0].vertices.empty());
}

TEST(Weld, DistinctPositionsStayAsTheyWere) {
    zox_mesh m = fixtures::grid(4, 3);
    const zox_mesh before = m;
    weld_vertices(m);
    expect_same_mesh(m, before);
}

TEST(Weld, GroupKeepsHighestIndexAtItsNewPlace) {
    // Vertices 2, 5 and 9 share a position; 9's texture coordinates survive.
    zox_mesh m;
    m.frames.resize(1);
    for (int i = 0; i < 11; ++i) m.frames[0].vertices.push_back(vertex(float(i), 0, 0, 0.1f * i, 0.2f * i));
    for (int i : {2, 5, 9}) m.frames[0].vertices[i].pos = zox_point(-3, 4, 5);
    m.frames[0].vertices[9].normal = zox_point(0, 0, 1);  // every field of the survivor is kept
    m.faces.faces = {face(2, 0, 1), face(3, 5, 4), face(6, 7, 9), face(2, 5, 9), face(10, 8, 0)};

    weld_vertices(m);

    const std::vector<zox_vertex>& v = m.frames[0].vertices;
    ASSERT_EQ(v.size(), 9u);
    // Survivors in old order: 0 1 3 4 6 7 8 9 10; 9 is now 7.
    const float old_of[9] = {0, 1, 3, 4, 6, 7, 8, 9, 10};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i].u, 0.1f * old_of[i]) << i;
    EXPECT_EQ(v[7].pos, zox_point(-3, 4, 5));
    EXPECT_EQ(v[7].v, 0.2f * 9);
    EXPECT_EQ(v[7].normal, zox_point(0, 0, 1));
    const uint32_t want[5][3] = {{7, 0, 1}, {2, 7, 3}, {4, 5, 7}, {7, 7, 7}, {8, 6, 0}};
    for (int f = 0; f < 5; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.faces.faces[f].idx[k], want[f][k]) << f << "," << k;
}

TEST(Weld, WeldDistanceDecidesNotTheKey) {
    struct Case {
        const char* what;
        zox_point a, b;
        bool merged;
    };
    const Case cases[] = {
        // Mirror images through the reference point's x: keys tie, positions differ.
        {"equal keys, different points", zox_point(1.5f, 0.5f, 0.25f), zox_point(0.5f, 0.5f, 0.25f), false},
        {"signed zeros are one point", zox_point(0.0f, 2, 3), zox_point(-0.0f, 2, 3), true},
        {"tiny coordinates closer than 1e-14", zox_point(0, 2, 3), zox_point(1e-20f, 2, 3), true},
        {"tiny coordinates farther than 1e-14", zox_point(0, 2, 3), zox_point(1e-13f, 2, 3), false},
        {"neighbouring floats", zox_point(1, 2, 3), zox_point(std::nextafter(1.0f, 2.0f), 2, 3), false},
        // A key of about 9e8 still has a window; from 2^30 on the key plus the
        // window rounds back to the key, the window is empty and even equal
        // points stay apart.
        {"equal points at a key below 2^30", zox_point(30000, 1, 1), zox_point(30000, 1, 1), true},
        {"equal points at a key above 2^30", zox_point(40000, 1, 1), zox_point(40000, 1, 1), false},
        {"equal points at an infinite key", zox_point(1e30f, 1, 1), zox_point(1e30f, 1, 1), false},
    };
    for (const Case& c : cases) {
        zox_mesh m = mesh({vertex(c.a.x, c.a.y, c.a.z, 1), vertex(c.b.x, c.b.y, c.b.z, 2)}, {face(0, 1, 0)});
        weld_vertices(m);
        EXPECT_EQ(m.frames[0].vertices.size(), c.merged ? 1u : 2u) << c.what;
        if (c.merged) {
            EXPECT_EQ(m.frames[0].vertices[0].u, 2.0f) << c.what;
        }
    }
}

TEST(Weld, SkipsKeyTwinsAndFollowsChains) {
    // 0 and 2 coincide with a key twin (1) between them: 0 merges into 2.
    // 3 -> 4 -> 5 lie 0.9e-14 apart in a row: 3 is not within reach of 5 but
    // follows 4 to it.
    zox_mesh m = mesh({vertex(1.5f, 0.5f, 0.25f), vertex(0.5f, 0.5f, 0.25f), vertex(1.5f, 0.5f, 0.25f), vertex(0, 7, 7),
                       vertex(0.9e-14f, 7, 7), vertex(1.8e-14f, 7, 7)},
                      {face(0, 1, 3), face(4, 5, 2)});
    weld_vertices(m);
    ASSERT_EQ(m.frames[0].vertices.size(), 3u);
    const uint32_t want[2][3] = {{1, 0, 2}, {2, 2, 1}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.faces.faces[f].idx[k], want[f][k]);
}

TEST(Weld, TouchesOnlyTheFirstVertexSetAndFaceIndices) {
    zox_mesh m = mesh({vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 0, 0)}, {face(0, 1, 2)});
    m.frames.push_back(m.frames[0]);
    m.faces.faces[0].stamp = 77;
    m.faces.faces[0].normal = zox_point(0, 1, 0);
    m.mtl = 3;
    weld_vertices(m);
    EXPECT_EQ(m.frames[0].vertices.size(), 2u);
    EXPECT_EQ(m.frames[1].vertices.size(), 3u);
    EXPECT_EQ(m.faces.faces[0].idx[0], 1u);
    EXPECT_EQ(m.faces.faces[0].idx[1], 0u);
    EXPECT_EQ(m.faces.faces[0].idx[2], 1u);
    EXPECT_EQ(m.faces.faces[0].stamp, 77u);
    EXPECT_EQ(m.faces.faces[0].normal, zox_point(0, 1, 0));
    EXPECT_EQ(m.mtl, 3);
}

TEST(Weld, MatchesLiteralWeldOnRandomMeshes) {
    std::mt19937 rng(4);
    const float special[] = {0.0f,
                             -0.0f,
                             1e-20f,
                             1e-30f,
                             1.0f,
                             0.5f,
                             1.5f,
                             0.25f,
                             -0.25f,
                             1e30f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 60; ++round) {
        // Few distinct positions, so most vertices have twins; coordinates mix
        // wide exponents, tiny values, infinities and NaN.
        const int npos = 1 + int(rng() % 40), nverts = 1 + int(rng() % 400);
        std::vector<zox_point> pool;
        for (int i = 0; i < npos; ++i) {
            auto coord = [&]() -> float {
                if (rng() % 4 == 0) return special[rng() % (round < 30 ? 10 : 12)];
                return std::ldexp(float(int(rng() % 2001) - 1000) / 1000.0f, int(rng() % 20) - 10);
            };
            pool.push_back(zox_point(coord(), coord(), coord()));
        }
        zox_mesh m;
        m.frames.resize(1);
        for (int i = 0; i < nverts; ++i) {
            const zox_point& p = pool[rng() % pool.size()];
            m.frames[0].vertices.push_back(vertex(p.x, p.y, p.z, float(i), float(rng() % 7)));
        }
        for (int f = 0; f < nverts; ++f) m.faces.faces.push_back(face(rng() % nverts, rng() % nverts, rng() % nverts));
        zox_mesh want = m;
        reference_weld(want);
        weld_vertices(m);
        SCOPED_TRACE(round);
        expect_same_mesh(m, want);
    }
}

TEST(Weld, LargeMeshMatchesLiteralWeld) {
    // Enough vertices that every digit of the key sort matters.
    std::mt19937 rng(11);
    zox_mesh m;
    m.frames.resize(1);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    std::vector<zox_point> pool(3000);
    for (zox_point& p : pool) p = zox_point(coord(rng), coord(rng), coord(rng));
    for (int i = 0; i < 20000; ++i) {
        const zox_point& p = pool[rng() % pool.size()];
        m.frames[0].vertices.push_back(vertex(p.x, p.y, p.z, float(i)));
    }
    for (uint32_t i = 0; i + 2 < 20000; i += 3) m.faces.faces.push_back(face(i, i + 1, i + 2));
    zox_mesh want = m;
    reference_weld(want);
    weld_vertices(m);
    expect_same_mesh(m, want);
}

// Points on a sphere about the key's reference point share one key window:
// every entry's window holds them all. Twins among them (and points with a
// zero coordinate, which only the window scan may answer for) still weld as
// the literal rule says; and 65,535 of them weld without a scan of the whole
// window per entry.
TEST(Weld, PointsSharingOneKeyWindowWeldAsTheLiteralRuleSays) {
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss;
    auto sphere = [&](int n, int twins) {
        zox_mesh m;
        m.frames.resize(1);
        std::vector<zox_point> pool;
        for (int i = 0; i < n; ++i) {
            zox_point d(gauss(rng), gauss(rng), gauss(rng));
            if (i % 50 == 0) d.y = 0;  // on the plane y = 0.5 - 0.5: a zero coordinate after the move
            d.normalize();
            zox_point p = zox_point(1.0f, 0.5f, 0.25f) + d * 0.75f;
            if (i % 50 == 0) p.y = 0;
            pool.push_back(p);
        }
        for (int i = 0; i < n + twins; ++i) {
            const zox_point& p = pool[i < n ? size_t(i) : rng() % pool.size()];
            m.frames[0].vertices.push_back(vertex(p.x, p.y, p.z, float(i)));
        }
        for (uint32_t i = 0; i + 2 < m.frames[0].vertices.size(); i += 3)
            m.faces.faces.push_back(face(i, i + 1, i + 2));
        return m;
    };
    zox_mesh small = sphere(2000, 1000);
    zox_mesh want = small;
    reference_weld(want);
    weld_vertices(small);
    expect_same_mesh(small, want);

    zox_mesh large = sphere(60000, 5535);
    weld_vertices(large);
    EXPECT_LE(large.frames[0].vertices.size(), 60000u);
    EXPECT_GE(large.frames[0].vertices.size(), 59000u) << "only twins merge";
}
