// Units in the headless context (Mesa llvmpipe, 256 x 256 pbuffer):
//
//   units_draw_1M_triangles/zox     zox_unit::draw of a unit loaded from a 3DS
//                                   file of 16 grid meshes, 65,522 triangles
//                                   and one material each
//   units_draw_1M_triangles/raw_gl  the ceiling: the same vertex and index arrays
//                                   drawn with bare glVertexPointer,
//                                   glNormalPointer and glDrawElements per mesh,
//                                   in the same GL state
//   after_create_mdata_1M_vertices/zox  preparing a model of 16 meshes and
//                                   1,000,000 vertices (buffers, lists, tangent
//                                   space, boxes); counter ns_per_vertex
//
// Every frame clears, draws and calls glFinish. Run with `bench/run units`.
#include <zox/textures.h>
#include <zox/units.h>

#include "support/headless_gl.h"
#include "support/model_builders.h"
#include "write3ds.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench_unit = zox_test::built_unit;

// One grid of s x s cells (2 s^2 triangles, (s + 1)^2 vertices) at offset k,
// with a gentle wave so the normals differ.
zox_mesh grid_mesh(uint32_t s, uint32_t k, int mtl) {
    zox_mesh m;
    m.frames.resize(1);
    std::vector<zox_vertex>& v = m.frames[0].vertices;
    v.reserve(size_t(s + 1) * (s + 1));
    for (uint32_t y = 0; y <= s; ++y)
        for (uint32_t x = 0; x <= s; ++x) {
            const float fx = float(x) / float(s), fy = float(y) / float(s);
            zox_vertex p;
            p.pos = zox_point(fx * 100.0f + float(k % 4) * 110.0f, fy * 100.0f + float(k / 4) * 110.0f,
                              5.0f * std::sin(fx * 12.0f) * std::cos(fy * 9.0f));
            p.u = fx;
            p.v = 1.0f - fy;
            v.push_back(p);
        }
    m.faces.faces.reserve(size_t(s) * s * 2);
    for (uint32_t y = 0; y < s; ++y)
        for (uint32_t x = 0; x < s; ++x) {
            const uint32_t a = y * (s + 1) + x, b = a + 1, c = a + s + 1, d = c + 1;
            zox_face f;
            f.idx[0] = a, f.idx[1] = b, f.idx[2] = d;
            m.faces.faces.push_back(f);
            f.idx[0] = a, f.idx[1] = d, f.idx[2] = c;
            m.faces.faces.push_back(f);
        }
    m.mtl = mtl;
    return m;
}

// meshes grids of s x s cells, each with its own plain material.
zox_mdata grid_model(uint32_t meshes, uint32_t s) {
    zox_mdata model;
    for (uint32_t k = 0; k < meshes; ++k) {
        zox_material mat = zox_material::DEFAULT_MTL;
        mat.diffuse[0] = 0.3f + 0.08f * float(k);
        mat.diffuse[1] = 0.8f - 0.05f * float(k);
        mat.diffuse[2] = 0.5f;
        mat.ambient[0] = mat.ambient[1] = mat.ambient[2] = 0.1f;
        mat.shininess = 20;
        model.materials.push_back(mat);
        model.meshes.push_back(grid_mesh(s, k, int(k)));
    }
    return model;
}

void need_gl() {
    std::string why;
    if (!zox_test::ensure_gl(&why)) {
        std::fprintf(stderr, "no headless OpenGL context: %s\n", why.c_str());
        std::exit(1);
    }
    static bool once = false;
    if (!once) {
        once = true;
        SetUp_GL_ARB_multitexture();
        GenNormalizationCubeMap(32);
    }
}

// The state both draws run in: the whole set of grids in view, depth test,
// one directional light.
void set_scene_state() {
    zox_test::reset_gl_state(zox_test::GL_SURFACE_SIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-10, 460, -10, 460, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_LIGHTING);
    const float white[4] = {1, 1, 1, 1}, dir[4] = {0.3f, 0.4f, 1, 0};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glEnable(GL_LIGHT0);
}

// 16 grid meshes of 181 x 181 cells (65,522 triangles and 33,124 vertices each,
// as the 3DS format counts faces in 16 bits; 1,048,352 triangles in all), one
// material each, written as a 3DS file and loaded through zox_unit::load_3ds.
write3ds::model grid_file_model() {
    write3ds::model out;
    const uint32_t s = 181;
    for (uint32_t k = 0; k < 16; ++k) {
        write3ds::material mat;
        mat.name = "grid" + std::to_string(k);
        mat.has_ambient = mat.has_diffuse = mat.has_specular = true;
        mat.ambient = {25, 25, 25};
        mat.diffuse = {uint8_t(80 + 10 * k), uint8_t(200 - 8 * k), 128};
        mat.specular = {60, 60, 60};
        mat.shininess = 20;
        out.materials.push_back(mat);

        out.meshes.push_back(write3ds::grid_mesh(mat.name, mat.name, s, float(k % 4) * 110.0f, float(k / 4) * 110.0f));
    }
    return out;
}

bench_unit& draw_unit() {
    static bench_unit* unit = nullptr;
    if (!unit) {
        char path[] = "/tmp/zox_units_bench_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || !write3ds::save(path, write3ds::write_model(grid_file_model()))) {
            std::fprintf(stderr, "could not write the benchmark's 3DS file\n");
            std::exit(1);
        }
        close(fd);
        unit = new bench_unit;
        const bool ok = unit->load_3ds(path, "", 0);
        unlink(path);
        if (!ok) {
            std::fprintf(stderr, "could not load the benchmark's 3DS file\n");
            std::exit(1);
        }
    }
    return *unit;
}

void units_draw_zox(benchmark::State& state) {
    need_gl();
    bench_unit& unit = draw_unit();
    set_scene_state();
    zox_light light;
    const zox_matrix3 rot;
    const zox_point origin;
    unsigned frame = 0, drawn = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawn = unit.draw(false, nullptr, &light, ++frame, rot, origin, false);
        glFinish();
    }
    state.counters["triangles"] = double(drawn);
}

void units_draw_raw(benchmark::State& state) {
    need_gl();
    bench_unit& unit = draw_unit();
    set_scene_state();
    // The unit's first material as fixed state, the arrays switched per mesh.
    glCallList(unit.model().materials[0].list);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    unsigned drawn = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawn = 0;
        for (const zox_mesh& m : unit.model().meshes) {
            const zox_vertex* v = m.frames[0].vertices.data();
            glVertexPointer(3, GL_FLOAT, sizeof(zox_vertex),
                            reinterpret_cast<const char*>(v) + offsetof(zox_vertex, pos));
            glNormalPointer(GL_FLOAT, sizeof(zox_vertex),
                            reinterpret_cast<const char*>(v) + offsetof(zox_vertex, normal));
            glDrawElements(GL_TRIANGLES, GLsizei(m.dbuf.count), GL_UNSIGNED_INT, m.dbuf.indices);
            drawn += m.dbuf.count / 3;
        }
        glFinish();
    }
    state.counters["triangles"] = double(drawn);
}

void after_create_mdata_zox(benchmark::State& state) {
    need_gl();
    // 16 meshes of 249 x 249 cells: 62,500 vertices each, 1,000,000 in all.
    static const zox_mdata prototype = grid_model(16, 249);
    size_t vertices = 0;
    for (const zox_mesh& m : prototype.meshes) vertices += m.frames[0].vertices.size();
    bench_unit unit;
    double seconds = 0;  // the preparation alone, for the per-vertex figure
    for (auto _ : state) {
        state.PauseTiming();
        unit.adopt(prototype);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!unit.prepare()) state.SkipWithError("after_create_mdata failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    unit.release();
    state.counters["vertices"] = double(vertices);
    state.counters["ns_per_vertex"] = seconds * 1e9 / (double(state.iterations()) * double(vertices));
}

}  // namespace

BENCHMARK(units_draw_zox)->Name("units_draw_1M_triangles/zox")->Unit(benchmark::kMillisecond);
BENCHMARK(units_draw_raw)->Name("units_draw_1M_triangles/raw_gl")->Unit(benchmark::kMillisecond);
BENCHMARK(after_create_mdata_zox)->Name("after_create_mdata_1M_vertices/zox")->Unit(benchmark::kMillisecond);

// Frames take about a tenth of a second and vary from run to run: unless told
// otherwise, measure each row for 2 s, five times, with the repetitions of the
// rows interleaved at random, and report the median (the options given this way
// stay out of the row names that bench/table.py groups by).
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char min_time[] = "--benchmark_min_time=2";
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {min_time, repetitions, interleave, aggregates});
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
