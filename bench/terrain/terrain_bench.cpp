// Building terrain from a 1025 x 1025 plasma heightmap: zox_roam::init at three
// error thresholds beside Irrlicht's terrain scene node (null video driver).
// Both read the same TGA file in every iteration.
//
// Counters: faces of the mesh (Irrlicht: at its finest level of detail), and for
// zox the largest and mean vertical distance between the mesh and every
// heightmap sample, in height units.
#include <zox/terrain.h>

#include "heightmap.h"
#include "support/headless_gl.h"

#include <benchmark/benchmark.h>
#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int SIDE = 1025;
const char* const MAP_NAME = "plasma_1025.tga";

// The heightmap file, written once into a directory of its own.
struct map_file {
    std::string dir;
    hmap_gen::heightmap map;
    map_file() {
        char tmpl[] = "/tmp/zox_bench_terrain_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        dir = std::string(made) + "/";
        map = hmap_gen::plasma(SIDE, SIDE, 1);
        if (!hmap_gen::write_tga(dir + MAP_NAME, map)) std::abort();
    }
    ~map_file() {
        std::remove((dir + MAP_NAME).c_str());
        rmdir(dir.c_str());
    }
};

const map_file& the_map() {
    static map_file f;
    return f;
}

struct roam_view : zox_roam {
    const std::vector<zox_vertex>& vertices() const { return mdata->meshes[0].frames[0].vertices; }
    const std::vector<zox_face>& faces() const { return mdata->meshes[0].faces.faces; }
};

// Largest and mean |mesh height - sample| over every sample, the mesh height
// being the plane of the triangle that covers the sample in x, z.
void vertical_error(const roam_view& t, const hmap_gen::heightmap& map, double* max_err,
                    double* mean_err, long* missed) {
    std::vector<float> err(map.h.size(), -1.0f);
    const std::vector<zox_vertex>& vs = t.vertices();
    for (const zox_face& f : t.faces()) {
        const zox_point a = vs[f.idx[0]].pos, b = vs[f.idx[1]].pos, c = vs[f.idx[2]].pos;
        const float det = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
        if (det == 0) continue;
        const int x0 = int(std::ceil(std::min({a.x, b.x, c.x})));
        const int x1 = int(std::floor(std::max({a.x, b.x, c.x})));
        const int z0 = int(std::ceil(std::min({a.z, b.z, c.z})));
        const int z1 = int(std::floor(std::max({a.z, b.z, c.z})));
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) {
                const float wb = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / det;
                const float wc = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / det;
                const float wa = 1 - wb - wc;
                const float eps = -1e-5f;
                if (wa < eps || wb < eps || wc < eps) continue;
                float& e = err[size_t(z) * map.width + x];
                if (e >= 0) continue;
                const float y = wa * a.y + wb * b.y + wc * c.y;
                e = std::fabs(y - map.at(x, z));
            }
    }
    double sum = 0, worst = 0;
    long holes = 0;
    for (float e : err) {
        if (e < 0) {
            ++holes;
            continue;
        }
        sum += e;
        worst = std::max(worst, double(e));
    }
    *max_err = worst;
    *mean_err = sum / double(err.size() - holes);
    *missed = holes;
}

void BM_zox_roam(benchmark::State& state, float threshold) {
    std::string why;
    if (!zox_test::ensure_gl(&why)) {
        state.SkipWithError(("no OpenGL context: " + why).c_str());
        return;
    }
    const map_file& f = the_map();
    zox_texture tex;
    tex.tex_id = 0;
    tex.width = tex.height = 256;
    roam_view t;
    for (auto _ : state) {
        if (!t.init(f.dir.c_str(), MAP_NAME, nullptr, threshold, &tex)) {
            state.SkipWithError("zox_roam::init failed");
            return;
        }
    }
    double max_err = 0, mean_err = 0;
    long missed = 0;
    vertical_error(t, f.map, &max_err, &mean_err, &missed);
    state.counters["faces"] = double(t.faces().size());
    state.counters["vertices"] = double(t.vertices().size());
    state.counters["max_err"] = max_err;
    state.counters["mean_err"] = mean_err;
    if (missed) state.counters["uncovered"] = double(missed);
}

void BM_irrlicht_terrain(benchmark::State& state) {
    using namespace irr;
    SIrrlichtCreationParameters params;
    params.DriverType = video::EDT_NULL;
    params.DeviceType = EIDT_CONSOLE;
    params.LoggingLevel = ELL_NONE;
    IrrlichtDevice* device = createDeviceEx(params);
    if (!device) {
        state.SkipWithError("Irrlicht null device failed");
        return;
    }
    scene::ISceneManager* smgr = device->getSceneManager();
    const std::string path = the_map().dir + MAP_NAME;
    u32 faces = 0;
    for (auto _ : state) {
        scene::ITerrainSceneNode* node = smgr->addTerrainSceneNode(path.c_str());
        if (!node) {
            state.SkipWithError("addTerrainSceneNode failed");
            break;
        }
        state.PauseTiming();
        scene::CDynamicMeshBuffer finest(video::EVT_2TCOORDS, video::EIT_32BIT);
        node->getMeshBufferForLOD(finest, 0);
        faces = finest.getIndexCount() / 3;
        node->remove();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(faces);
    device->drop();
}

}  // namespace

BENCHMARK_CAPTURE(BM_zox_roam, threshold_1, 1.0f)
    ->Name("terrain_build_1025/threshold_1/zox")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_irrlicht_terrain)->Name("terrain_build_1025/threshold_1/irrlicht")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_zox_roam, threshold_4, 4.0f)
    ->Name("terrain_build_1025/threshold_4/zox")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_irrlicht_terrain)->Name("terrain_build_1025/threshold_4/irrlicht")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_zox_roam, threshold_16, 16.0f)
    ->Name("terrain_build_1025/threshold_16/zox")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_irrlicht_terrain)->Name("terrain_build_1025/threshold_16/irrlicht")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
