// octree_draw on a static scene of about a million triangles (400 references of
// 2500 triangles each, one frame per draw), against a brute-force test of every
// triangle against the same frustum that fills the same draw buffers. The views
// are tuned so that the octree queues about 5%, 25% and 60% of the faces. The
// same scenes at 80 thousand (8 x 4 references) and 2.9 million (34 x 34)
// triangles, seen at 25%, show how the cost of a queued face grows with the
// scene: ns_per_queued is the time of a draw over the faces it queued.
//
// Two scenes: "buildings", boxes whose walls are tessellated grids with shared
// vertices and faces in row order (as modelled meshes are), and "soup",
// separate triangles in random order, where every face a leaf holds lies
// somewhere else in memory.
//
//   bench/run scene
#include <zox/scene.h>
#include <zox/units.h>

#include "support/headless_gl.h"
#include "support/model_builders.h"
#include "support/numbers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

const int FACES_PER_UNIT = 2500;
const float SPACING = 100;  // between reference origins
using zox_test::PI;

using generated_unit = zox_test::built_unit;

zox_mdata* model_of(zox_mesh mesh) {
    zox_mdata* m = new zox_mdata;
    m->meshes.push_back(std::move(mesh));
    return m;
}

// Small triangles scattered over a building-sized block, in random order.
zox_mdata* soup_model(std::mt19937& rng) {
    std::uniform_real_distribution<float> xz(-30, 30), y(0, 60), d(-2.5f, 2.5f);
    zox_mesh mesh;
    mesh.mtl = -1;
    mesh.frames.resize(1);
    std::vector<zox_vertex>& v = mesh.frames[0].vertices;
    for (int i = 0; i < FACES_PER_UNIT; ++i) {
        const zox_point p(xz(rng), y(rng), xz(rng));
        zox_face f;
        for (int k = 0; k < 3; ++k) {
            zox_vertex x;
            x.pos = k == 0 ? p : p + zox_point(d(rng), d(rng), d(rng));
            f.idx[k] = uint32_t(v.size());
            v.push_back(x);
        }
        mesh.faces.faces.push_back(f);
    }
    return model_of(std::move(mesh));
}

// A box of 60 x height x 60: four walls and a roof, each a 10 x 25 grid of
// quads (2500 triangles), vertices shared within each side.
zox_mdata* building_model(std::mt19937& rng) {
    std::uniform_real_distribution<float> tall(30, 90);
    const float h = tall(rng), s = 30;
    zox_mesh mesh;
    mesh.mtl = -1;
    mesh.frames.resize(1);
    std::vector<zox_vertex>& v = mesh.frames[0].vertices;
    // Each side: a corner and two edge vectors.
    const zox_point sides[5][3] = {
        {{-s, 0, s}, {2 * s, 0, 0}, {0, h, 0}},       // front
        {{s, 0, s}, {0, 0, -2 * s}, {0, h, 0}},       // right
        {{s, 0, -s}, {-2 * s, 0, 0}, {0, h, 0}},      // back
        {{-s, 0, -s}, {0, 0, 2 * s}, {0, h, 0}},      // left
        {{-s, h, s}, {2 * s, 0, 0}, {0, 0, -2 * s}},  // roof
    };
    const int nu = 10, nv = 25;
    for (const auto& side : sides) {
        const uint32_t base = uint32_t(v.size());
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i) {
                zox_vertex x;
                x.pos = side[0] + side[1] * (float(i) / nu) + side[2] * (float(j) / nv);
                v.push_back(x);
            }
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                const uint32_t a = base + j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
                zox_face f;
                f.idx[0] = a, f.idx[1] = b, f.idx[2] = d;
                mesh.faces.faces.push_back(f);
                f.idx[0] = a, f.idx[1] = d, f.idx[2] = c;
                mesh.faces.faces.push_back(f);
            }
    }
    return model_of(std::move(mesh));
}

const float TARGETS[3] = {0.05f, 0.25f, 0.60f};  // the views' shares of the faces

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "octree bench: %s\n", why.c_str());
    std::exit(1);
}

// nx x nz references, nx across the view and nz along it.
struct scene {
    std::vector<std::unique_ptr<generated_unit>> units;
    std::vector<std::unique_ptr<zox_unitref>> refs;
    zox_octree tree;
    double create_seconds = 0;
    size_t faces = 0;
    zox_camera views[3];  // about TARGETS[k] queued; only those asked for are tuned
    unsigned frame = 0;

    scene(zox_mdata* (*make)(std::mt19937&), int nx, int nz, unsigned tuned) {
        // Preparing a unit makes its material display lists: it needs a context,
        // and without one no face would reach the tree.
        std::string why;
        if (!zox_test::ensure_gl(&why)) fail("no headless OpenGL context: " + why);
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> turn(-PI, PI);
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < nz; ++j) {
                units.emplace_back(new generated_unit);
                if (!units.back()->build(make(rng))) fail("a unit could not be prepared");
                faces += units.back()->model().meshes[0].faces.faces.size();
                zox_coordsys place(zox_point(i * SPACING, 0, j * SPACING));
                place.rotate_axis(AXIS_Y, turn(rng));
                zox_unit* list[1] = {units.back().get()};
                refs.emplace_back(new zox_unitref);
                refs.back()->set_unit(list, 1, place, false, false, true);
                tree.add_unitref(refs.back().get());
            }
        const auto t0 = std::chrono::steady_clock::now();
        if (!tree.octree_create() || size_t(tree.face_count) < faces) fail("the tree lacks faces");
        create_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        // From the middle of one edge of the grid, looking across it; the view's
        // width is tuned to the fraction.
        for (int k = 0; k < 3; ++k) {
            if (!(tuned & (1u << k))) continue;
            zox_camera& c = views[k];
            c.set_camera_type(CAM_AIR);
            c.origin = zox_point((nx - 1) * SPACING / 2, 30, -60);
            c.lookat(zox_point((nx - 1) * SPACING / 2, 30, 1000), zox_point(0, 1, 0));
            c.far_plane = 1;
            c.far_half_height = 0.6f;
            float lo = 0.001f, hi = 20;
            for (int it = 0; it < 40; ++it) {
                c.far_half_width = 0.5f * (lo + hi);
                const double got = double(tree.octree_draw(false, &c, ++frame)) / faces;
                (got < TARGETS[k] ? lo : hi) = c.far_half_width;
            }
        }
    }
};

// Each scene is made when a benchmark first asks for it.
scene& buildings() {
    static scene s(building_model, 20, 20, 7);
    return s;
}

scene& soup() {
    static scene s(soup_model, 20, 20, 7);
    return s;
}

scene& buildings_80k() {
    static scene s(building_model, 8, 4, 2);
    return s;
}

scene& soup_80k() {
    static scene s(soup_model, 8, 4, 2);
    return s;
}

scene& buildings_3m() {
    static scene s(building_model, 34, 34, 2);
    return s;
}

scene& soup_3m() {
    static scene s(soup_model, 34, 34, 2);
    return s;
}

// The brute force: every face's three corners against every side plane of the
// camera's frustum, carried into the scene's frame as octree_draw does; a face
// is queued unless all three corners are behind one plane.
unsigned brute_force_draw(scene& s, const zox_camera& camera) {
    zox_camera local(camera);
    zox_coordsys f1;
    s.refs[0]->get_csys(f1);
    const zox_matrix3 r1 = f1.get_matrix3();
    local.origin = r1 * (camera.origin - f1.origin);
    local.x_axis = r1 * camera.x_axis;
    local.y_axis = r1 * camera.y_axis;
    local.z_axis = r1 * camera.z_axis;
    local.update_vectors();
    local.calculate_normal_frustum();
    const zox_frustum& fr = local.normal_frustum;

    unsigned n = 0;
    for (const std::unique_ptr<generated_unit>& u : s.units) {
        for (zox_mesh& mesh : u->edit().meshes) {
            const zox_vertex* v = mesh.frames[0].vertices.data();
            uint32_t* out = mesh.dbuf.indices;
            uint32_t count = 0;
            for (const zox_face& f : mesh.faces.faces) {
                const zox_point& a = v[f.idx[0]].pos;
                const zox_point& b = v[f.idx[1]].pos;
                const zox_point& c = v[f.idx[2]].pos;
                bool out_of_view = false;
                for (int i = 0; i < fr.count && !out_of_view; ++i) {
                    const zox_plane& p = fr.planes[i];
                    out_of_view = p.dist(a) < 0 && p.dist(b) < 0 && p.dist(c) < 0;
                }
                if (out_of_view) continue;
                out[count] = f.idx[0];
                out[count + 1] = f.idx[1];
                out[count + 2] = f.idx[2];
                count += 3;
                ++n;
            }
            mesh.dbuf.count = count;
        }
    }
    return n;
}

void report(benchmark::State& state, const scene& s, unsigned queued) {
    state.counters["queued"] = queued;
    state.counters["queued_pct"] = 100.0 * queued / s.faces;
    // Seconds per iteration and per (queued / 1e9) faces: nanoseconds a face.
    state.counters["ns_per_queued"] = benchmark::Counter(queued * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}

void draw_zox(benchmark::State& state, scene& (*which)(), int view) {
    scene& s = which();
    zox_camera& cam = s.views[view];
    unsigned n = 0;
    for (auto _ : state) {
        n = s.tree.octree_draw(false, &cam, ++s.frame);
        benchmark::DoNotOptimize(n);
    }
    report(state, s, n);
}

void draw_brute(benchmark::State& state, scene& (*which)(), int view) {
    scene& s = which();
    const zox_camera& cam = s.views[view];
    unsigned n = 0;
    for (auto _ : state) {
        n = brute_force_draw(s, cam);
        benchmark::DoNotOptimize(n);
    }
    report(state, s, n);
}

// Building the tree over the whole scene again; the tree's statistics beside it.
void create_zox(benchmark::State& state, scene& (*which)()) {
    scene& s = which();
    for (auto _ : state) benchmark::DoNotOptimize(s.tree.octree_create());
    state.counters["first_build_s"] = s.create_seconds;
    state.counters["faces"] = double(s.faces);
    state.counters["inner_nodes"] = s.tree.inner_count;
    state.counters["leaves"] = s.tree.leaf_count;
    state.counters["face_entries"] = s.tree.face_count;
    state.counters["max_depth"] = s.tree.max_depth;
}

void register_all() {
    struct {
        const char* name;
        scene& (*which)();
        unsigned views;  // bit k: a row for TARGETS[k]
    } scenes[] = {{"buildings", buildings, 7},         {"soup", soup, 7},
                  {"buildings_80k", buildings_80k, 2}, {"soup_80k", soup_80k, 2},
                  {"buildings_3M", buildings_3m, 2},   {"soup_3M", soup_3m, 2}};
    const char* pct[3] = {"5pct", "25pct", "60pct"};
    for (const auto& sc : scenes) {
        for (int k = 0; k < 3; ++k) {
            if (!(sc.views & (1u << k))) continue;
            const std::string row = std::string("octree_draw/") + sc.name + "_" + pct[k];
            // Medians of five runs: the machine may be busy with other work.
            benchmark::RegisterBenchmark((row + "/zox").c_str(), draw_zox, sc.which, k)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark((row + "/brute_force").c_str(), draw_brute, sc.which, k)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark((std::string("octree_create/") + sc.name + "/zox").c_str(), create_zox, sc.which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
