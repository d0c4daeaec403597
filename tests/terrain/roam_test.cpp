// ROAM tessellation of generated heightmaps: the tree, the vertex and face
// order, and the surface it makes.
#include <zox/camera.h>
#include <zox/foundation.h>
#include <zox/terrain.h>

#include "alloc_count.h"
#include "support/geometry.h"
#include "support/gl_context.h"
#include "support/gl_texture.h"
#include "support/numbers.h"
#include "support/test_util.h"
#include "terrain_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

hmap_gen::heightmap noise(int w, int h, uint32_t seed) {
    hmap_gen::heightmap m = hmap_gen::flat(w, h, 0);
    uint32_t s = seed;
    for (uint8_t& v : m.h) {
        s = s * 1664525u + 1013904223u;
        v = uint8_t(s >> 24);
    }
    return m;
}

void collect_leaf_levels(const hmap_tree_node* node, std::vector<int>* levels) {
    if (!node->left_child && !node->right_child) {
        levels->push_back(node->level);
        return;
    }
    collect_leaf_levels(node->left_child, levels);
    collect_leaf_levels(node->right_child, levels);
}

// The map bilinearly at (x, z) in samples.
double bilinear(const hmap_gen::heightmap& map, double x, double z) {
    const int x0 = std::min(int(x), map.width - 2), z0 = std::min(int(z), map.height - 2);
    const double fx = x - x0, fz = z - z0;
    const double top = map.at(x0, z0) * (1 - fx) + map.at(x0 + 1, z0) * fx;
    const double bottom = map.at(x0, z0 + 1) * (1 - fx) + map.at(x0 + 1, z0 + 1) * fx;
    return top * (1 - fz) + bottom * fz;
}

// Largest |map - plane| over the samples inside or on the triangle, by brute force.
double face_error(const hmap_gen::heightmap& map, zox_point a, zox_point b, zox_point c) {
    double worst = 0;
    const int z0 = std::max(0, int(std::min({a.z, b.z, c.z})) - 1);
    const int z1 = std::min(map.height - 1, int(std::max({a.z, b.z, c.z})) + 1);
    const int x0 = std::max(0, int(std::min({a.x, b.x, c.x})) - 1);
    const int x1 = std::min(map.width - 1, int(std::max({a.x, b.x, c.x})) + 1);
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            // Signed areas against each edge: inside when none is negative.
            const auto side = [&](zox_point p, zox_point q) {
                return double(q.x - p.x) * (z - p.z) - double(q.z - p.z) * (x - p.x);
            };
            const double total = side(a, b) + side(b, c) + side(c, a);
            const double s0 = side(b, c) / total, s1 = side(c, a) / total, s2 = side(a, b) / total;
            if (s0 < -1e-9 || s1 < -1e-9 || s2 < -1e-9) continue;
            worst = std::max(worst, std::fabs(map.at(x, z) - (s0 * a.y + s1 * b.y + s2 * c.y)));
        }
    }
    return worst;
}

bool legs_below_a_sample(zox_point apex, zox_point left, zox_point right) {
    const auto len2 = [](zox_point p, zox_point q) { return (p.x - q.x) * (p.x - q.x) + (p.z - q.z) * (p.z - q.z); };
    return len2(apex, left) < 1 && len2(apex, right) < 1;
}

// Every check a finished terrain must pass, whatever the heightmap: crack-free,
// on the ground, and (threshold 0 or more, after init) every triangle that could
// still be split within threshold and no shallower than level 8. Only vertices
// that faces use count: update leaves unused slots behind.
::testing::AssertionResult sound_surface(const roam_probe& t, const hmap_gen::heightmap& map, float threshold) {
    const std::vector<zox_vertex>& vs = t.vertices();
    const std::vector<zox_face>& fs = t.faces();
    const float W = float(map.width - 1), H = float(map.height - 1);

    // Leaves, in the order their faces are listed; none shallower than level 8
    // unless it could not be split.
    std::vector<int> levels;
    collect_leaf_levels(t.root_a, &levels);
    const size_t in_a = levels.size();
    collect_leaf_levels(t.root_b, &levels);
    if (levels.size() != fs.size())
        return ::testing::AssertionFailure() << levels.size() << " leaves but " << fs.size() << " faces";
    for (size_t i = 0; i < fs.size(); ++i) {
        const zox_point a = vs[fs[i].idx[0]].pos, l = vs[fs[i].idx[1]].pos, r = vs[fs[i].idx[2]].pos;
        if (threshold < 0 || legs_below_a_sample(a, l, r)) continue;
        if (levels[i] < 8) return ::testing::AssertionFailure() << "a leaf at level " << levels[i];
        const double e = face_error(map, a, l, r);
        if (e > threshold + 1e-3)
            return ::testing::AssertionFailure()
                   << "face " << i << " at level " << levels[i] << " has error " << e << " above " << threshold;
    }

    // Vertices: distinct, on the ground, and textured one texel per sample.
    std::set<std::pair<float, float>> seen;
    std::vector<bool> used(vs.size());
    for (const zox_face& f : fs)
        for (uint32_t k : f.idx)
            if (k < vs.size()) used[k] = true;
    for (size_t i = 0; i < vs.size(); ++i) {
        if (!used[i]) continue;
        const zox_point& p = vs[i].pos;
        if (!seen.insert({p.x, p.z}).second)
            return ::testing::AssertionFailure() << "vertex " << i << " (" << p.x << ", " << p.z << ") appears twice";
        if (p.x < 0 || p.x > W || p.z < 0 || p.z > H)
            return ::testing::AssertionFailure() << "vertex " << i << " lies off the map";
        const double ground = bilinear(map, p.x, p.z);
        if (std::fabs(p.y - ground) > 1e-3)
            return ::testing::AssertionFailure() << "vertex " << i << " (" << p.x << ", " << p.z << ") height " << p.y
                                                 << " is not the ground " << ground;
        const float u = p.x / W * (W + 1) / t.tex_width, v = p.z / H * (H + 1) / t.tex_height;
        if (std::fabs(vs[i].u - u) > 1e-4f || std::fabs(vs[i].v - v) > 1e-4f)
            return ::testing::AssertionFailure() << "vertex " << i << " texture coordinates (" << vs[i].u << ", "
                                                 << vs[i].v << "), want (" << u << ", " << v << ")";
    }

    // Faces: facing up, covering the square exactly once, root_a's half first.
    double area = 0;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t i = 0; i < fs.size(); ++i) {
        const uint32_t* idx = fs[i].idx;
        for (int k = 0; k < 3; ++k)
            if (idx[k] >= vs.size()) return ::testing::AssertionFailure() << "face " << i << " index";
        const zox_point a = vs[idx[0]].pos, b = vs[idx[1]].pos, c = vs[idx[2]].pos;
        const zox_point n = (b - a).cross(c - a);
        if (!(n.y > 0)) return ::testing::AssertionFailure() << "face " << i << " faces down";
        area += 0.5 * n.y;
        const float cx = (a.x + b.x + c.x) / 3, cz = (a.z + b.z + c.z) / 3;
        const bool a_half = cx / W + cz / H < 1;
        if (a_half != (i < in_a))
            return ::testing::AssertionFailure() << "face " << i << " is listed with the wrong root";
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = idx[k], q = idx[(k + 1) % 3];
            ++edges[{std::min(p, q), std::max(p, q)}];
        }
    }
    if (std::fabs(area - double(W) * H) > 1e-3 * W * H)
        return ::testing::AssertionFailure() << "faces cover " << area << " of " << W * H;
    for (const auto& e : edges) {
        const zox_point p = vs[e.first.first].pos, q = vs[e.first.second].pos;
        const bool border = (p.x == 0 && q.x == 0) || (p.x == W && q.x == W) || (p.z == 0 && q.z == 0) ||
                            (p.z == H && q.z == H);
        if (e.second != (border ? 1 : 2))
            return ::testing::AssertionFailure()
                   << (border ? "border" : "interior") << " edge (" << p.x << ", " << p.z << ") - (" << q.x << ", "
                   << q.z << ") has " << e.second << " faces: a crack";
    }
    return ::testing::AssertionSuccess();
}

class Roam : public zox_test::GLTest {
protected:
    zox_test::temp_dir dir;
    zox_texture tex = texture_record(3, 512, 256);

    bool build(roam_probe& t, const hmap_gen::heightmap& map, float threshold, const char* name = "map.tga") {
        write_map(dir, name, map);
        const std::string d = dir.path() + "/";
        return t.init(d.c_str(), name, nullptr, threshold, &tex);
    }
};

TEST_F(Roam, FlatMapIsSplitToLevel8AndNoFurther) {
    const hmap_gen::heightmap map = hmap_gen::flat(257, 257, 77);
    for (float threshold : {0.0f, 1.0f}) {
        SCOPED_TRACE(threshold);
        roam_probe t;
        ASSERT_TRUE(build(t, map, threshold));
        EXPECT_EQ(t.faces().size(), 512u);
        EXPECT_EQ(t.vertices().size(), 289u);
        EXPECT_EQ(t.min_level, 8);
        EXPECT_EQ(t.max_level, 8);
        EXPECT_TRUE(sound_surface(t, map, threshold));
        // A regular 17 x 17 grid.
        for (const zox_vertex& v : t.vertices()) {
            EXPECT_EQ(std::fmod(v.pos.x, 16.0f), 0.0f);
            EXPECT_EQ(std::fmod(v.pos.z, 16.0f), 0.0f);
        }
        std::vector<int> levels;
        collect_leaf_levels(t.root_a, &levels);
        collect_leaf_levels(t.root_b, &levels);
        EXPECT_EQ(std::count(levels.begin(), levels.end(), 8), 512);
    }
}

TEST_F(Roam, VerticesFollowTheSplitOrder) {
    roam_probe t;
    ASSERT_TRUE(build(t, hmap_gen::flat(257, 129, 9), 1));
    const std::vector<zox_vertex>& v = t.vertices();
    ASSERT_GE(v.size(), 8u);
    const zox_point want[8] = {
        {0, 9, 0},    {256, 9, 0}, {0, 9, 128}, {256, 9, 128},  // the corners
        {128, 9, 64},                                           // the diagonal shared by the roots
        {128, 9, 0},                                            // root_a's left child, on the top edge
        {64, 9, 32},                                            // its left child ...
        {0, 9, 64},                                             // ... which first splits its coarser base neighbour
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i].pos, want[i]) << "vertex " << i;
    EXPECT_FLOAT_EQ(v[1].u, 257.0f / 512);
    EXPECT_FLOAT_EQ(v[2].v, 129.0f / 256);
    EXPECT_FLOAT_EQ(v[3].u, 257.0f / 512);
    EXPECT_FLOAT_EQ(v[3].v, 129.0f / 256);
}

// A triangle as (apex, left, right) positions, and its children by the split rule.
struct tri {
    zox_point apex, left, right;
};
tri left_child(const tri& t) { return {(t.left + t.right) * 0.5f, t.right, t.apex}; }
tri right_child(const tri& t) { return {(t.left + t.right) * 0.5f, t.apex, t.left}; }

TEST_F(Roam, FacesAreListedDepthFirstLeftChildFirst) {
    roam_probe t;
    ASSERT_TRUE(build(t, hmap_gen::flat(257, 257, 0), 1));
    ASSERT_EQ(t.faces().size(), 512u);
    const tri root_a = {{0, 0, 0}, {0, 0, 256}, {256, 0, 0}};
    const tri root_b = {{256, 0, 256}, {256, 0, 0}, {0, 0, 256}};
    tri parent = root_a, last = root_b;
    for (int level = 0; level < 7; ++level) parent = left_child(parent);
    for (int level = 0; level < 8; ++level) last = right_child(last);
    const tri want[3] = {left_child(parent), right_child(parent), last};
    const size_t at[3] = {0, 1, 511};
    for (int i = 0; i < 3; ++i) {
        const uint32_t* idx = t.faces()[at[i]].idx;
        EXPECT_EQ(t.vertices()[idx[0]].pos, want[i].apex) << "face " << at[i];
        EXPECT_EQ(t.vertices()[idx[1]].pos, want[i].left) << "face " << at[i];
        EXPECT_EQ(t.vertices()[idx[2]].pos, want[i].right) << "face " << at[i];
    }
}

TEST_F(Roam, RoughMapsGiveACrackFreeSurfaceFacingUp) {
    const struct {
        const char* what;
        hmap_gen::heightmap map;
        float threshold;
    } cases[] = {
        {"plasma 257", hmap_gen::plasma(257, 257, 1), 2},
        {"plasma 257, threshold 0", hmap_gen::plasma(257, 257, 5, 0.9f), 0},
        {"plasma 300 x 170", hmap_gen::plasma(300, 170, 2), 1},
        {"plasma 170 x 300", hmap_gen::plasma(170, 300, 3), 1},
        {"plasma 1025", hmap_gen::plasma(1025, 1025, 4), 4},
        {"plasma 257, rough", hmap_gen::plasma(257, 257, 7, 1.0f), 2},
        {"noise 100 x 61", noise(100, 61, 5), 3},
        {"ramp 257", hmap_gen::ramp(257, 257), 0},
        {"ramp 100 x 61", hmap_gen::ramp(100, 61), 0},
        {"noise 2 x 2", noise(2, 2, 1), 0},
        {"noise 64", noise(64, 64, 2), 0},
        {"noise 513", noise(513, 513, 3), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        roam_probe t;
        ASSERT_TRUE(build(t, c.map, c.threshold));
        EXPECT_TRUE(sound_surface(t, c.map, c.threshold));
    }
}

// A flat map of 0 with one sample raised to 10. At threshold 10 nothing needs
// more than the level-8 grid of 16 x 16 squares, each cut along a diagonal.
// Just below, the raised sample must become a vertex: at a square's centre
// (the midpoint of its diagonal) one split and its partner's add 2 faces; at the
// middle of a square's border edge, those two and then the border triangle
// under the edge, which has no partner, add 3. The triangles then around the
// sample rise to it over 8 samples or more, so none is off by more than 8.75.
TEST_F(Roam, OneRaisedSampleIsMadeAVertexJustBelowItsHeight) {
    const struct {
        int x, z;
        float threshold;
        size_t faces;
    } cases[] = {
        {8, 8, 10.0f, 512}, {8, 8, 9.9f, 514},     {8, 0, 10.0f, 512},
        {8, 0, 9.9f, 515},  {136, 120, 9.9f, 514}, {256, 72, 9.9f, 515},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.z << ") at " << c.threshold);
        hmap_gen::heightmap map = hmap_gen::flat(257, 257, 0);
        map.h[size_t(c.z) * 257 + c.x] = 10;
        roam_probe t;
        ASSERT_TRUE(build(t, map, c.threshold));
        EXPECT_EQ(t.faces().size(), c.faces);
        EXPECT_TRUE(sound_surface(t, map, c.threshold));
    }
}

// A raised sample next to a corner is a vertex only of the finest grid: the
// tree goes as deep as the map needs (level 16 for 257, 20 for 1025), and no
// deeper since triangles with one-sample legs cover nothing but their corners.
TEST_F(Roam, DepthFollowsTheSampleSpacing) {
    for (int side : {257, 1025}) {
        SCOPED_TRACE(side);
        hmap_gen::heightmap map = hmap_gen::flat(side, side, 0);
        map.h[1] = 200;
        roam_probe t;
        ASSERT_TRUE(build(t, map, 0));
        EXPECT_EQ(t.max_level, side == 257 ? 16 : 20);
        EXPECT_TRUE(sound_surface(t, map, 0));
    }
}

// Noise at threshold 0 wants every split, but none below the sample spacing: on
// a 2^n + 1 map every vertex is a sample, each at most once.
TEST_F(Roam, NoSplitBelowTheSampleSpacing) {
    const hmap_gen::heightmap map = noise(129, 129, 9);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 0));
    EXPECT_LE(t.vertices().size(), 129u * 129u);
    for (const zox_vertex& v : t.vertices()) {
        ASSERT_EQ(v.pos.x, std::floor(v.pos.x));
        ASSERT_EQ(v.pos.z, std::floor(v.pos.z));
    }
    EXPECT_TRUE(sound_surface(t, map, 0));

    // A 2 x 2 map: the two roots have one-sample legs, their children do not.
    roam_probe tiny;
    ASSERT_TRUE(build(tiny, noise(2, 2, 1), 0, "tiny.tga"));
    EXPECT_EQ(tiny.faces().size(), 4u);
}

// A plane on a map whose sides are not 2^n + 1: midpoints fall between samples,
// where the ground is still the plane, so nothing beyond level 8 is split.
TEST_F(Roam, PlaneOfAnySizeNeedsOnlyTheMinimumLevel) {
    for (const auto& size : {std::make_pair(52, 61), std::make_pair(52, 300), std::make_pair(52, 52)}) {
        SCOPED_TRACE(::testing::Message() << size.first << " x " << size.second);
        hmap_gen::heightmap map = hmap_gen::flat(size.first, size.second, 0);
        for (int z = 0; z < map.height; ++z)
            for (int x = 0; x < map.width; ++x) map.h[size_t(z) * map.width + x] = uint8_t(5 * x);
        roam_probe t;
        ASSERT_TRUE(build(t, map, 0));
        EXPECT_EQ(t.faces().size(), 512u);
        EXPECT_TRUE(sound_surface(t, map, 0));
    }
}

TEST_F(Roam, SmallerThresholdNeverGivesFewerFaces) {
    const hmap_gen::heightmap map = hmap_gen::plasma(257, 257, 11);
    size_t previous = 0;
    std::vector<size_t> counts;
    for (float threshold : {255.0f, 64.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.0f}) {
        roam_probe t;
        ASSERT_TRUE(build(t, map, threshold));
        counts.push_back(t.faces().size());
        EXPECT_GE(t.faces().size(), previous) << "threshold " << threshold;
        previous = t.faces().size();
    }
    EXPECT_EQ(counts.front(), 512u) << "no error exceeds 255";
    EXPECT_GT(counts.back(), 4 * counts.front());
}

TEST_F(Roam, ModelIsOneTexturedMeshReadyToDraw) {
    const hmap_gen::heightmap map = hmap_gen::plasma(129, 65, 6);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 2));
    const zox_mdata& m = *t.mdata;
    ASSERT_EQ(m.meshes.size(), 1u);
    ASSERT_EQ(m.materials.size(), 1u);
    ASSERT_EQ(m.textures.size(), 1u);
    const zox_mesh& mesh = m.meshes[0];
    EXPECT_EQ(mesh.mtl, 0);
    EXPECT_EQ(m.materials[0].tex, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.materials[0].diffuse[i], zox_material::DEFAULT_MTL.diffuse[i]);
        EXPECT_EQ(m.materials[0].ambient[i], zox_material::DEFAULT_MTL.ambient[i]);
    }
    EXPECT_EQ(m.textures[0].tex_id, 3u);
    ASSERT_EQ(mesh.frames.size(), 1u);
    // The draw buffer lists the faces' corners in face order.
    ASSERT_EQ(mesh.dbuf.count, 3 * mesh.faces.faces.size());
    ASSERT_NE(mesh.dbuf.indices, nullptr);
    for (size_t i = 0; i < mesh.faces.faces.size(); ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(mesh.dbuf.indices[3 * i + k], mesh.faces.faces[i].idx[k]);
    for (const zox_face& f : mesh.faces.faces) {
        EXPECT_EQ(f.mesh, &mesh);
        EXPECT_GT(f.normal.y, 0);
    }
    const uint8_t lo = *std::min_element(map.h.begin(), map.h.end());
    const uint8_t hi = *std::max_element(map.h.begin(), map.h.end());
    EXPECT_EQ(m.size.min, zox_point(0, lo, 0));
    EXPECT_EQ(m.size.max, zox_point(128, hi, 64));
}

// Positions, texture coordinates, faces and draw buffer of two terrains agree.
void expect_same_terrain(const roam_probe& a, const roam_probe& b) {
    ASSERT_EQ(a.vertices().size(), b.vertices().size());
    for (size_t i = 0; i < a.vertices().size(); ++i) {
        EXPECT_EQ(a.vertices()[i].pos, b.vertices()[i].pos);
        EXPECT_EQ(a.vertices()[i].u, b.vertices()[i].u);
        EXPECT_EQ(a.vertices()[i].v, b.vertices()[i].v);
    }
    ASSERT_EQ(a.faces().size(), b.faces().size());
    for (size_t i = 0; i < a.faces().size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.faces()[i].idx[k], b.faces()[i].idx[k]);
    EXPECT_EQ(a.mdata->meshes.size(), b.mdata->meshes.size());
    EXPECT_EQ(a.mdata->materials.size(), b.mdata->materials.size());
    EXPECT_EQ(a.mdata->textures.size(), b.mdata->textures.size());
    EXPECT_EQ(a.mdata->meshes[0].dbuf.count, b.mdata->meshes[0].dbuf.count);
}

TEST_F(Roam, InitTwiceEqualsOnce) {
    const hmap_gen::heightmap rough = hmap_gen::plasma(200, 150, 8);
    roam_probe once, twice, other_first;
    ASSERT_TRUE(build(once, rough, 3, "rough.tga"));
    ASSERT_TRUE(build(twice, rough, 3, "rough.tga"));
    ASSERT_TRUE(build(twice, rough, 3, "rough.tga"));
    ASSERT_TRUE(build(other_first, hmap_gen::ramp(90, 300), 0, "ramp.tga"));
    ASSERT_TRUE(build(other_first, rough, 3, "rough.tga"));
    expect_same_terrain(once, twice);
    expect_same_terrain(once, other_first);
    EXPECT_EQ(other_first.hmap_width, 200);
}

TEST_F(Roam, NegativeThresholdIsRefusedAndKeepsTheTerrain) {
    roam_probe t;
    ASSERT_TRUE(build(t, hmap_gen::plasma(65, 65, 1), 2));
    const size_t faces = t.faces().size();
    for (float threshold : {-1.0f, -0.001f, std::nanf("")}) {
        SCOPED_TRACE(threshold);
        zox_test::log_capture log(zox_logger::logger);
        EXPECT_FALSE(build(t, hmap_gen::flat(65, 65, 0), threshold));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("zox_roam::init(): threshold ", 0), 0u) << lines[0];
        ASSERT_NE(t.mdata, nullptr);
        EXPECT_EQ(t.faces().size(), faces);
    }
}

TEST_F(Roam, ReleaseEmptiesTheTerrain) {
    roam_probe t;
    ASSERT_TRUE(build(t, hmap_gen::plasma(65, 65, 1), 2));
    t.release_roam();
    EXPECT_EQ(t.mdata, nullptr);
    EXPECT_EQ(t.root_a, nullptr);
    EXPECT_EQ(t.root_b, nullptr);
    EXPECT_EQ(t.hdata, nullptr);
    EXPECT_EQ(t.min_level, 0);
    EXPECT_EQ(t.max_level, 0);
    t.release_roam();  // a second release has nothing to do
    ASSERT_TRUE(build(t, hmap_gen::plasma(65, 65, 1), 2));
    EXPECT_TRUE(sound_surface(t, hmap_gen::plasma(65, 65, 1), 2));

    // A failed init leaves what it made to the next init or the destructor.
    EXPECT_FALSE(t.init("/nonexistent/", "map.tga", nullptr, 1, &tex));
    EXPECT_EQ(t.root_a, nullptr);
}

}  // namespace

namespace {

TEST_F(Roam, TerrainDrawsAsAUnitWithItsTexture) {
    // A 1 x 1 red texture over the whole ground.
    tex = zox_test::make_texture(1, 1, {255, 0, 0, 255});

    roam_probe t;
    ASSERT_TRUE(build(t, hmap_gen::plasma(33, 17, 4), 1));
    // Seen from above: column x to the right, row z downwards, one pixel per sample.
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 64, -64, 0, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(90, 1, 0, 0);
    const unsigned drawn = t.draw(false, nullptr, nullptr, 1, zox_matrix3(), zox_point::ZERO, false);
    EXPECT_EQ(drawn, t.faces().size());
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
    // Inside the 32 x 16 ground and outside it (rows count up from the bottom).
    EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(16, 64 - 8), {255, 0, 0, 255}));
    EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(2, 64 - 14), {255, 0, 0, 255}));
    EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(48, 64 - 8), {0, 0, 0, 255}));
    EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(16, 64 - 40), {0, 0, 0, 255}));
    glDeleteTextures(1, &tex.tex_id);
}

}  // namespace

namespace {

// The terrain's camera for a 640 x 480 view with a vertical field of 60 degrees.
zox_camera view(const zox_point& eye, const zox_point& target, float depth) {
    zox_camera c;
    c.origin = eye;
    c.lookat(target, zox_point(0, 1, 0));
    c.far_plane = depth;
    c.set_projection(60, 640.0f / 480);
    return c;
}

// A fixed flight over a side x side map: low, across, looking ahead and down.
std::vector<zox_camera> flight(float side, int frames) {
    std::vector<zox_camera> path;
    for (int i = 0; i < frames; ++i) {
        const float s = float(i) / frames;
        const zox_point eye(side * (0.1f + 0.8f * s), 200, side * (0.2f + 0.5f * s));
        path.push_back(view(eye, eye + zox_point(side * 0.3f, -120, side * 0.2f), 4 * side));
    }
    return path;
}

// Screen error of a face seen from cam, found by brute force: the error over the
// samples it covers, over the distance to the nearest of a grid of points on it
// (never nearer than its nearest point, so never above the true screen error).
double screen_error(const hmap_gen::heightmap& map, const zox_camera& cam, zox_point a, zox_point b, zox_point c) {
    const double nearest = zox_test::nearest_grid_distance(a, b, c, cam.origin, 12);
    const double pixels_per_unit = 480 / (2 * std::tan(30 * zox_test::PI_D / 180));
    return face_error(map, a, b, c) * pixels_per_unit / nearest;
}

// Faces as vertex positions, to compare tessellations whatever the slot order.
std::vector<zox_point> face_corners(const roam_probe& t) {
    std::vector<zox_point> out;
    for (const zox_face& f : t.faces())
        for (uint32_t k : f.idx) out.push_back(t.vertices()[k].pos);
    return out;
}

class RoamUpdate : public Roam {};

// Every face that could split and lies wholly in view is within pixel_error
// (by brute force); the number of faces checked goes to *checked.
::testing::AssertionResult within_error(const roam_probe& t, const hmap_gen::heightmap& map, const zox_camera& cam,
                                        float pixel_error, size_t* checked) {
    for (const zox_face& f : t.faces()) {
        const zox_point a = t.vertices()[f.idx[0]].pos, b = t.vertices()[f.idx[1]].pos, c = t.vertices()[f.idx[2]].pos;
        if (legs_below_a_sample(a, b, c)) continue;
        const zox_point centre = (a + b + c) * (1.0f / 3);
        float radius = 0;
        for (const zox_point& p : {a, b, c}) radius = std::max(radius, std::sqrt((p - centre).dot(p - centre)));
        if (cam.normal_frustum.is_sphere_in_frustum(centre, radius) != SIDE_IN) continue;
        const double e = screen_error(map, cam, a, b, c);
        if (e > pixel_error * 1.001)
            return ::testing::AssertionFailure() << "face (" << a.x << ", " << a.z << ") (" << b.x << ", " << b.z
                                                 << ") (" << c.x << ", " << c.z << ") is " << e << " pixels off";
        ++*checked;
    }
    return ::testing::AssertionSuccess();
}

// The draw buffer lists the faces' corners in the unit's current mode.
::testing::AssertionResult draw_buffer_matches(const roam_probe& t) {
    const zox_mesh& mesh = t.mdata->meshes[0];
    const bool outline = t.cx_mode;
    const size_t per = outline ? 6 : 3;
    if (mesh.dbuf.count != per * t.faces().size())
        return ::testing::AssertionFailure() << mesh.dbuf.count << " indices for " << t.faces().size() << " faces";
    for (size_t i = 0; i < t.faces().size(); ++i) {
        const uint32_t* idx = t.faces()[i].idx;
        const uint32_t want[6] = {idx[0], idx[1], idx[1], idx[2], idx[2], idx[0]};
        for (size_t k = 0; k < per; ++k)
            if (mesh.dbuf.indices[per * i + k] != (outline ? want[k] : idx[k]))
                return ::testing::AssertionFailure() << "face " << i << " index " << k;
    }
    return ::testing::AssertionSuccess();
}

// Along the path: crack-free and on the ground after every update, and every
// face that could split and lies wholly in view within the pixel error, since
// the budget is never reached here. The draw buffer lists the new faces.
TEST_F(RoamUpdate, EveryFrameOfAFlightIsCrackFreeAndWithinTheError) {
    const hmap_gen::heightmap map = hmap_gen::plasma(257, 257, 21);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 4));
    const float pixel_error = 2;
    size_t most = 0, checked = 0;
    for (const zox_camera& cam : flight(257, 12)) {
        ASSERT_TRUE(t.update(cam, pixel_error, 480, 200000));
        ASSERT_TRUE(sound_surface(t, map, -1));
        most = std::max(most, t.faces().size());
        ASSERT_TRUE(draw_buffer_matches(t));
        ASSERT_TRUE(within_error(t, map, cam, pixel_error, &checked));
    }
    EXPECT_LT(most, 200000u);
    EXPECT_GT(most, 2000u) << "a low flight needs detail near the eye";
    EXPECT_GT(checked, most) << "most faces lie wholly in view";
}

// Errors are recomputed only where the view may have moved them: ground that a
// turn of the camera brings into view is refined though the eye stays put, and
// so is ground a slow walk brings nearer. Outline mode in between keeps its
// own layout of the draw buffer.
TEST_F(RoamUpdate, TurningAndCreepingRefineWhatTheViewReaches) {
    const hmap_gen::heightmap map = hmap_gen::plasma(129, 129, 26);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 4));
    // Over a corner, so that the sides' offsets hardly change as they turn:
    // their directions must be watched.
    const zox_point eye(0, 60, 0);
    size_t checked = 0;
    for (int step = 0; step <= 24; ++step) {
        SCOPED_TRACE(step);
        const float turn = float(step) * float(M_PI) / 48;
        const zox_point ahead(std::cos(turn) * 60, -50, std::sin(turn) * 60);
        const zox_camera cam = view(eye, eye + ahead, 1000);
        ASSERT_TRUE(t.update(cam, 1, 480, 200000));
        ASSERT_TRUE(within_error(t, map, cam, 1, &checked));
        ASSERT_TRUE(draw_buffer_matches(t));
        if (step % 6 == 3) {
            t.change_cxmode(!t.cx_mode);
            ASSERT_TRUE(draw_buffer_matches(t));
        }
    }
    EXPECT_GT(checked, 1000u);
    // Creeping toward a hill a little at a time: each step is far below any
    // one error's distance to crossing, but they add up.
    for (int step = 0; step <= 40; ++step) {
        SCOPED_TRACE(step);
        const zox_point at(10 + step * 1.5f, 90 - step * 1.5f, 10 + step * 1.5f);
        const zox_camera cam = view(at, zox_point(100, 40, 100), 1000);
        ASSERT_TRUE(t.update(cam, 1, 480, 200000));
        ASSERT_TRUE(within_error(t, map, cam, 1, &checked));
        ASSERT_TRUE(sound_surface(t, map, -1));
    }
    // The same without sides to the frustum (it holds everything): only the
    // eye's motion tells what to recompute.
    for (int step = 0; step <= 40; ++step) {
        SCOPED_TRACE(step);
        const zox_point at(70 - step * 1.5f, 30 + step * 0.5f, 70 - step * 1.5f);
        zox_camera cam = view(at, zox_point(0, 40, 0), 1000);
        cam.normal_frustum.count = 0;
        ASSERT_TRUE(t.update(cam, 1, 480, 200000));
        ASSERT_TRUE(within_error(t, map, cam, 1, &checked));
    }
}

// Where the budget binds, the surface still follows the view: merges of little
// error make room for the splits of large error. Rising from low over the
// centre to high above, the detail first spent under the eye must spread over
// the map, and the worst face in view ends about as good as in a tessellation
// of the last frame from scratch (from the two roots, reached by looking at
// the empty sky).
TEST_F(RoamUpdate, AtTheBudgetTheSurfaceFollowsTheView) {
    const hmap_gen::heightmap map = hmap_gen::plasma(257, 257, 27);
    roam_probe flown, fresh;
    ASSERT_TRUE(build(flown, map, 2));
    ASSERT_TRUE(build(fresh, map, 2));
    const int budget = 2500;
    std::vector<zox_camera> path;
    for (int i = 0; i <= 16; ++i) {
        const zox_point eye(128, 40 + 25.0f * i, 128);
        path.push_back(view(eye, zox_point(128, 0, 160), 4000));
    }
    for (const zox_camera& cam : path) {
        ASSERT_TRUE(flown.update(cam, 0.5f, 480, budget));
        ASSERT_LE(flown.faces().size(), size_t(budget));
    }
    const zox_point sky(128, 5000, 128);
    ASSERT_TRUE(fresh.update(view(sky, sky + zox_point(0.1f, 10, 0), 1000), 0.5f, 480, budget));
    ASSERT_EQ(fresh.faces().size(), 2u);
    ASSERT_TRUE(fresh.update(path.back(), 0.5f, 480, budget));
    const auto worst = [&](const roam_probe& t) {
        double w = 0;
        for (const zox_face& f : t.faces()) {
            const zox_point a = t.vertices()[f.idx[0]].pos, b = t.vertices()[f.idx[1]].pos,
                            c = t.vertices()[f.idx[2]].pos;
            const zox_point centre = (a + b + c) * (1.0f / 3);
            float radius = 0;
            for (const zox_point& p : {a, b, c}) radius = std::max(radius, std::sqrt((p - centre).dot(p - centre)));
            if (path.back().normal_frustum.is_sphere_in_frustum(centre, radius) != SIDE_IN) continue;
            w = std::max(w, screen_error(map, path.back(), a, b, c));
        }
        return w;
    };
    const double from_scratch = worst(fresh), followed = worst(flown);
    EXPECT_GT(from_scratch, 0.5) << "the budget binds";
    EXPECT_LT(followed, 1.5 * from_scratch) << from_scratch;
    EXPECT_TRUE(sound_surface(flown, map, -1));
}

TEST_F(RoamUpdate, TheBudgetIsNeverExceededAndIsUsed) {
    const hmap_gen::heightmap map = hmap_gen::plasma(257, 257, 22, 0.9f);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 0));  // far over the budget before the first update
    for (int budget : {1500, 300}) {
        SCOPED_TRACE(budget);
        size_t most = 0;
        for (const zox_camera& cam : flight(257, 8)) {
            ASSERT_TRUE(t.update(cam, 0.5f, 480, budget));
            ASSERT_LE(t.faces().size(), size_t(budget));
            ASSERT_TRUE(sound_surface(t, map, -1));
            most = std::max(most, t.faces().size());
        }
        EXPECT_GT(most + 40, size_t(budget)) << "the budget binds at half a pixel";
    }
}

TEST_F(RoamUpdate, AStillCameraSettlesAndTheSamePathGivesTheSameFaces) {
    const hmap_gen::heightmap map = hmap_gen::plasma(257, 257, 23);
    for (int budget : {100000, 3000}) {
        SCOPED_TRACE(budget);
        roam_probe first, second;
        ASSERT_TRUE(build(first, map, 2));
        ASSERT_TRUE(build(second, map, 2));
        const std::vector<zox_camera> path = flight(257, 10);
        for (const zox_camera& cam : path) {
            ASSERT_TRUE(first.update(cam, 1, 480, budget));
            ASSERT_TRUE(second.update(cam, 1, 480, budget));
            ASSERT_EQ(face_corners(first), face_corners(second));
        }
        const std::vector<zox_point> settled = face_corners(first);
        EXPECT_GT(first.last_changes(), 0u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(first.update(path.back(), 1, 480, budget));
            EXPECT_EQ(first.last_changes(), 0u);
            EXPECT_EQ(face_corners(first), settled);
        }
    }
}

// Once a flight has been flown there and back, flying it again allocates nothing:
// nodes and vertex slots freed by merges are reused, the queues and the draw
// buffer keep their room.
TEST_F(RoamUpdate, AFlightFlownAgainAllocatesNothing) {
    const hmap_gen::heightmap map = hmap_gen::plasma(257, 257, 25);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 4));
    std::vector<zox_camera> lap = flight(257, 10);
    for (int i = 9; i >= 0; --i) lap.push_back(lap[size_t(i)]);
    for (int warm = 0; warm < 2; ++warm)
        for (const zox_camera& cam : lap) ASSERT_TRUE(t.update(cam, 1, 480, 60000));
    const size_t before = allocations_so_far();
    unsigned changes = 0;
    for (const zox_camera& cam : lap) {
        ASSERT_TRUE(t.update(cam, 1, 480, 60000));
        changes += t.last_changes();
    }
    EXPECT_EQ(allocations_so_far() - before, 0u);
    EXPECT_GT(changes, 1000u) << "the flight changes the surface";
}

// Nothing in view (looking up from high above): every diamond merges back to
// the two roots; looking down
// again brings the detail back, and a bad argument is refused.
TEST_F(RoamUpdate, GroundOutOfViewIsNotRefined) {
    const hmap_gen::heightmap map = hmap_gen::plasma(129, 129, 24);
    roam_probe t;
    ASSERT_TRUE(build(t, map, 1));
    const zox_point eye(64, 2000, 64);  // no sphere around a triangle reaches up here
    ASSERT_TRUE(t.update(view(eye, eye + zox_point(0.1f, 10, 0), 1000), 1, 480, 50000));
    EXPECT_EQ(t.faces().size(), 2u);
    EXPECT_TRUE(sound_surface(t, map, -1));
    ASSERT_TRUE(t.update(view(eye, zox_point(64, 0, 64.1f), 4000), 1, 480, 50000));
    EXPECT_GT(t.faces().size(), 500u);
    EXPECT_TRUE(sound_surface(t, map, -1));

    const zox_camera cam = view(eye, zox_point(64, 0, 64.1f), 4000);
    zox_test::log_capture log(zox_logger::logger);
    EXPECT_FALSE(t.update(cam, 0, 480, 1000));
    EXPECT_FALSE(t.update(cam, 1, 0, 1000));
    EXPECT_FALSE(t.update(cam, 1, 480, 1));
    roam_probe empty;
    EXPECT_FALSE(empty.update(cam, 1, 480, 1000));
    EXPECT_EQ(log.lines().size(), 4u);
}

// The updated draw buffer draws: seen from above, a red ground where the map is.
TEST_F(RoamUpdate, UpdatedTerrainDrawsWithItsTexture) {
    tex = zox_test::make_texture(1, 1, {255, 0, 0, 255});

    roam_probe t;
    ASSERT_TRUE(build(t, hmap_gen::plasma(33, 17, 4), 1));
    const size_t before = t.faces().size();
    ASSERT_TRUE(t.update(view(zox_point(4, 60, 4), zox_point(8, 0, 8), 500), 0.5f, 480, 5000));
    EXPECT_NE(t.faces().size(), before);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 64, -64, 0, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(90, 1, 0, 0);
    const unsigned drawn = t.draw(false, nullptr, nullptr, 1, zox_matrix3(), zox_point::ZERO, false);
    EXPECT_EQ(drawn, t.faces().size());
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
    for (int x : {1, 16, 31})
        for (int z : {1, 8, 15})
            EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(x, 64 - z), {255, 0, 0, 255})) << x << ", " << z;
    EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(48, 64 - 8), {0, 0, 0, 255}));
    EXPECT_TRUE(zox_test::pixel_near(zox_test::read_pixel(16, 64 - 40), {0, 0, 0, 255}));
    glDeleteTextures(1, &tex.tex_id);
}

}  // namespace

namespace {

// Height of the faces above (x, z), by trying every face: the plane of one that
// holds the point.
bool surface_height(const roam_probe& t, float x, float z, double* y) {
    for (const zox_face& f : t.faces()) {
        const zox_point a = t.vertices()[f.idx[0]].pos, b = t.vertices()[f.idx[1]].pos, c = t.vertices()[f.idx[2]].pos;
        const double det = double(b.z - c.z) * (a.x - c.x) + double(c.x - b.x) * (a.z - c.z);
        const double wa = (double(b.z - c.z) * (x - c.x) + double(c.x - b.x) * (z - c.z)) / det;
        const double wb = (double(c.z - a.z) * (x - c.x) + double(a.x - c.x) * (z - c.z)) / det;
        const double wc = 1 - wa - wb;
        if (wa < -1e-6 || wb < -1e-6 || wc < -1e-6) continue;
        *y = wa * a.y + wb * b.y + wc * c.y;
        return true;
    }
    return false;
}

TEST_F(RoamUpdate, ScaleStretchesTheSameTessellation) {
    const hmap_gen::heightmap map = hmap_gen::plasma(65, 65, 31);
    roam_probe plain, uniform;
    ASSERT_TRUE(build(plain, map, 2));
    // Down to the sample spacing (threshold 0 on noise) whatever the spacing.
    const hmap_gen::heightmap rough = noise(33, 33, 3);
    roam_probe fine;
    ASSERT_TRUE(build(fine, rough, 0, "rough.tga"));
    const struct {
        const roam_probe& like;
        const hmap_gen::heightmap& map;
        float threshold, xz, y;
    } cases[] = {{plain, map, 2, 10, 0.5f}, {fine, rough, 0, 0.25f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xz);
        roam_probe scaled;
        ASSERT_TRUE(scaled.set_scale(c.xz, c.y));
        ASSERT_TRUE(build(scaled, c.map, c.threshold, "scaled.tga"));
        ASSERT_EQ(scaled.faces().size(), c.like.faces().size());
        for (size_t i = 0; i < c.like.vertices().size(); ++i) {
            const zox_point p = c.like.vertices()[i].pos, q = scaled.vertices()[i].pos;
            ASSERT_NEAR(q.x, c.xz * p.x, 1e-3f);
            ASSERT_NEAR(q.y, c.y * p.y, 1e-3f);
            ASSERT_NEAR(q.z, c.xz * p.z, 1e-3f);
            ASSERT_EQ(scaled.vertices()[i].u, c.like.vertices()[i].u);
        }
    }
    // Scaling the ground and the eye alike keeps every screen error.
    ASSERT_TRUE(uniform.set_scale(10, 10));
    ASSERT_TRUE(build(uniform, map, 2));
    const zox_point eye(20, 120, 10), target(50, 0, 40);
    ASSERT_TRUE(plain.update(view(eye, target, 400), 1, 480, 100000));
    ASSERT_TRUE(uniform.update(view(eye * 10, target * 10, 4000), 1, 480, 100000));
    std::vector<zox_point> want = face_corners(plain), got = face_corners(uniform);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(got[i].x, 10 * want[i].x, 1e-2f);
        ASSERT_NEAR(got[i].z, 10 * want[i].z, 1e-2f);
    }

    zox_test::log_capture log(zox_logger::logger);
    for (const auto& s : {std::make_pair(0.0f, 1.0f), std::make_pair(1.0f, -1.0f), std::make_pair(std::nanf(""), 1.0f),
                          std::make_pair(1.0f, INFINITY)})
        EXPECT_FALSE(plain.set_scale(s.first, s.second));
    EXPECT_EQ(log.lines().size(), 4u);
}

// height_at against the plane of the face above the point, on a static terrain
// and after an update, on a stretched map; outside the square it clamps.
TEST_F(RoamUpdate, HeightAtIsTheDrawnSurface) {
    const hmap_gen::heightmap map = hmap_gen::plasma(129, 97, 32);
    roam_probe t;
    EXPECT_EQ(t.height_at(5, 5), 0.0f);
    ASSERT_TRUE(t.set_scale(4, 0.25f));
    ASSERT_TRUE(build(t, map, 3));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after update" : "after init");
        for (float z = 0; z <= 96 * 4; z += 7.3f)
            for (float x = 0; x <= 128 * 4; x += 5.9f) {
                double want = 0;
                ASSERT_TRUE(surface_height(t, x, z, &want)) << x << ", " << z;
                ASSERT_NEAR(t.height_at(x, z), want, 1e-3) << x << ", " << z;
            }
        for (const zox_face& f : t.faces())
            for (uint32_t k : f.idx) {
                const zox_point& v = t.vertices()[k].pos;
                ASSERT_NEAR(t.height_at(v.x, v.z), v.y, 1e-3);
            }
        double corner = 0;
        ASSERT_TRUE(surface_height(t, 128 * 4, 0, &corner));
        EXPECT_NEAR(t.height_at(900, -50), corner, 1e-3);
        ASSERT_TRUE(t.update(view(zox_point(40, 60, 40), zox_point(200, 0, 200), 2000), 1, 480, 50000));
    }
}

}  // namespace
