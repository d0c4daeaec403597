// Building terrain from a 1025 x 1025 plasma heightmap: zox_roam::init at three
// error thresholds beside Irrlicht's terrain scene node (null video driver).
// Both read the same TGA file in every iteration.
//
// Counters: faces of the mesh (Irrlicht: at its finest level of detail), and for
// zox the largest and mean vertical distance between the mesh and every
// heightmap sample, in height units.
//
// Then one frame of a fixed flight over the same map (there and back, 640 x 480,
// 60 degrees, 1 pixel of error): zox_roam::update from the last frame, the same
// frame tessellated from the two root triangles, and Irrlicht's terrain node
// updating its patches for the frame (its scene manager's drawAll on the null
// driver). Counters: faces drawn, splits plus merges per frame (churn), and the
// largest screen error over the faces wholly in view, against every sample.
#include <zox/camera.h>
#include <zox/terrain.h>

#include "heightmap.h"
#include "support/geometry.h"
#include "support/headless_gl.h"
#include "support/numbers.h"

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

// Largest and mean |mesh height - sample| over every sample, the mesh height
// being the plane of the triangle that covers the sample in x, z.
void vertical_error(const zox_roam& t, const hmap_gen::heightmap& map, double* max_err, double* mean_err,
                    long* missed) {
    std::vector<float> err(map.h.size(), -1.0f);
    const std::vector<zox_vertex>& vs = t.model().meshes[0].frames[0].vertices;
    for (const zox_face& f : t.model().meshes[0].faces.faces) {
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

// The view of every camera of the flight.
const int VIEW_W = 640, VIEW_H = 480;

// The context a terrain needs and the record of the texture it is drawn with
// (none is read for it). False, the benchmark skipped, without a context.
bool terrain_context(benchmark::State& state, zox_texture* tex) {
    std::string why;
    if (!zox_test::ensure_gl(&why)) {
        state.SkipWithError(("no OpenGL context: " + why).c_str());
        return false;
    }
    tex->tex_id = 0;
    tex->width = tex->height = 256;
    return true;
}

// Irrlicht without a window or a renderer, sized to the view when sized; null,
// the benchmark skipped, when it cannot be made.
irr::IrrlichtDevice* irrlicht_null_device(benchmark::State& state, bool sized) {
    irr::SIrrlichtCreationParameters params;
    params.DriverType = irr::video::EDT_NULL;
    params.DeviceType = irr::EIDT_CONSOLE;
    params.LoggingLevel = irr::ELL_NONE;
    if (sized) params.WindowSize = irr::core::dimension2d<irr::u32>(VIEW_W, VIEW_H);
    irr::IrrlichtDevice* device = irr::createDeviceEx(params);
    if (!device) state.SkipWithError("Irrlicht null device failed");
    return device;
}

void BM_zox_roam(benchmark::State& state, float threshold) {
    zox_texture tex;
    if (!terrain_context(state, &tex)) return;
    const map_file& f = the_map();
    zox_roam t;
    for (auto _ : state) {
        if (!t.init(f.dir.c_str(), MAP_NAME, nullptr, threshold, &tex)) {
            state.SkipWithError("zox_roam::init failed");
            return;
        }
    }
    double max_err = 0, mean_err = 0;
    long missed = 0;
    vertical_error(t, f.map, &max_err, &mean_err, &missed);
    state.counters["terrain_faces"] = double(t.model().meshes[0].faces.faces.size());
    state.counters["vertices"] = double(t.model().meshes[0].frames[0].vertices.size());
    state.counters["max_err"] = max_err;
    state.counters["mean_err"] = mean_err;
    if (missed) state.counters["uncovered"] = double(missed);
}

void BM_irrlicht_terrain(benchmark::State& state) {
    using namespace irr;
    IrrlichtDevice* device = irrlicht_null_device(state, false);
    if (!device) return;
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
    state.counters["terrain_faces"] = double(faces);
    device->drop();
}

// --- per-frame update along a flight ---------------------------------------------

const int FLIGHT_FRAMES = 64;
const float PIXEL_ERROR = 1.0f;
// A budget that 1 pixel of error reaches on this flight, and one below the
// triangles Irrlicht draws for it (18.4k to 18.5k a frame).
const int BUDGET = 400000;
const int SMALL_BUDGET = 18000;

struct flight_key {
    zox_point eye, target;
};

// Low over the map and across it, looking ahead and down; then back.
std::vector<flight_key> flight_path() {
    std::vector<flight_key> path;
    for (int i = 0; i < FLIGHT_FRAMES; ++i) {
        const float s = float(i) / FLIGHT_FRAMES;
        const zox_point eye(SIDE * (0.1f + 0.7f * s), 320, SIDE * (0.15f + 0.5f * s));
        path.push_back({eye, eye + zox_point(SIDE * 0.25f, -220, SIDE * 0.15f)});
    }
    for (int i = FLIGHT_FRAMES - 1; i >= 0; --i) path.push_back(path[size_t(i)]);
    return path;
}

zox_camera flight_camera(const flight_key& k) {
    zox_camera c;
    c.origin = k.eye;
    c.lookat(k.target, zox_point(0, 1, 0));
    c.far_plane = 4.0f * SIDE;
    c.set_projection(60, float(VIEW_W) / VIEW_H);
    return c;
}

// Largest screen error over the faces wholly in view: each face's largest
// |plane - sample| over the samples it covers, over the distance to the
// nearest of a grid of points on it.
double largest_screen_error(const zox_roam& t, const hmap_gen::heightmap& map, const zox_camera& cam) {
    const double pixels_per_unit = VIEW_H / (2 * std::tan(30 * zox_test::PI_D / 180));
    const std::vector<zox_vertex>& vs = t.model().meshes[0].frames[0].vertices;
    double worst = 0;
    for (const zox_face& f : t.model().meshes[0].faces.faces) {
        const zox_point a = vs[f.idx[0]].pos, b = vs[f.idx[1]].pos, c = vs[f.idx[2]].pos;
        const zox_point centre = (a + b + c) * (1.0f / 3);
        float radius = 0;
        for (const zox_point& p : {a, b, c}) radius = std::max(radius, std::sqrt((p - centre).dot(p - centre)));
        if (cam.normal_frustum.is_sphere_in_frustum(centre, radius) != SIDE_IN) continue;
        const double det = double(b.x - a.x) * (c.z - a.z) - double(c.x - a.x) * (b.z - a.z);
        if (det == 0) continue;
        double err = 0;
        const int x0 = std::max(0, int(std::ceil(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(map.width - 1, int(std::floor(std::max({a.x, b.x, c.x}))));
        const int z0 = std::max(0, int(std::ceil(std::min({a.z, b.z, c.z}))));
        const int z1 = std::min(map.height - 1, int(std::floor(std::max({a.z, b.z, c.z}))));
        for (int z = z0; z <= z1; ++z)
            for (int x = x0; x <= x1; ++x) {
                const double wb = ((x - a.x) * double(c.z - a.z) - double(c.x - a.x) * (z - a.z)) / det;
                const double wc = (double(b.x - a.x) * (z - a.z) - (x - a.x) * double(b.z - a.z)) / det;
                const double wa = 1 - wb - wc;
                if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
                err = std::max(err, std::fabs(wa * a.y + wb * b.y + wc * c.y - map.at(x, z)));
            }
        if (err == 0) continue;
        const double nearest = zox_test::nearest_grid_distance(a, b, c, cam.origin, 8);
        worst = std::max(worst, err * pixels_per_unit / nearest);
    }
    return worst;
}

// from_scratch: each frame starts from the two root triangles (a look at the
// empty sky, untimed, merges everything) instead of from the last frame.
void BM_zox_update(benchmark::State& state, bool from_scratch, int budget) {
    const int BUDGET = budget;
    zox_texture tex;
    if (!terrain_context(state, &tex)) return;
    const map_file& f = the_map();
    zox_roam t;
    if (!t.init(f.dir.c_str(), MAP_NAME, nullptr, 4.0f, &tex)) {
        state.SkipWithError("zox_roam::init failed");
        return;
    }
    const std::vector<flight_key> path = flight_path();
    std::vector<zox_camera> cams;
    for (const flight_key& k : path) cams.push_back(flight_camera(k));
    const zox_camera sky = flight_camera(
        {zox_point(SIDE / 2.0f, 5000, SIDE / 2.0f), zox_point(SIDE / 2.0f + 0.1f, 6000, SIDE / 2.0f)});
    // Warm: the path flown once before timing. Cold (one call in a fresh
    // process): the first update after init, what a walkthrough's first frame pays.
    if (!std::getenv("ZOX_BENCH_COLD"))
        for (const zox_camera& c : cams) t.update(c, PIXEL_ERROR, VIEW_H, BUDGET);
    size_t frame = 0;
    double faces = 0, churn = 0;
    for (auto _ : state) {
        const zox_camera& cam = cams[frame++ % cams.size()];
        if (from_scratch) {
            state.PauseTiming();
            t.update(sky, PIXEL_ERROR, VIEW_H, BUDGET);
            state.ResumeTiming();
        }
        if (!t.update(cam, PIXEL_ERROR, VIEW_H, BUDGET)) {
            state.SkipWithError("zox_roam::update failed");
            return;
        }
        faces += double(t.model().meshes[0].faces.faces.size());
        churn += t.last_changes();
    }
    const double n = double(std::max<size_t>(frame, 1));
    state.counters["terrain_faces"] = faces / n;
    if (!from_scratch) {
        state.counters["churn"] = churn / n;
        double worst = 0;
        size_t at_budget = 0;
        for (size_t i = 0; i < cams.size(); ++i) {
            t.update(cams[i], PIXEL_ERROR, VIEW_H, BUDGET);
            if (t.model().meshes[0].faces.faces.size() + 64 > size_t(BUDGET)) ++at_budget;
            if (i % 8 == 0) worst = std::max(worst, largest_screen_error(t, f.map, cams[i]));
        }
        state.counters["max_px_err"] = worst;
        if (at_budget) state.counters["frames_at_budget"] = double(at_budget);
    }
}

void BM_irrlicht_update(benchmark::State& state) {
    using namespace irr;
    IrrlichtDevice* device = irrlicht_null_device(state, true);
    if (!device) return;
    scene::ISceneManager* smgr = device->getSceneManager();
    const std::string path = the_map().dir + MAP_NAME;
    scene::ITerrainSceneNode* node = smgr->addTerrainSceneNode(path.c_str());
    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode();
    if (!node || !cam) {
        state.SkipWithError("Irrlicht terrain or camera failed");
        device->drop();
        return;
    }
    cam->setFOV(float(60 * zox_test::PI_D / 180));
    cam->setAspectRatio(float(VIEW_W) / VIEW_H);
    cam->setFarValue(4.0f * SIDE);
    const std::vector<flight_key> keys = flight_path();
    auto place = [&](const flight_key& k) {
        cam->setPosition(core::vector3df(k.eye.x, k.eye.y, k.eye.z));
        cam->updateAbsolutePosition();
        cam->setTarget(core::vector3df(k.target.x, k.target.y, k.target.z));
    };
    if (!std::getenv("ZOX_BENCH_COLD"))
        for (const flight_key& k : keys) {
            place(k);
            smgr->drawAll();
        }
    size_t frame = 0;
    double faces = 0;
    for (auto _ : state) {
        place(keys[frame++ % keys.size()]);
        smgr->drawAll();
        faces += double(node->getIndexCount() / 3);
    }
    state.counters["terrain_faces"] = faces / double(std::max<size_t>(frame, 1));
    device->drop();
}

}  // namespace

BENCHMARK_CAPTURE(BM_zox_update, incremental, false, BUDGET)
    ->Name("terrain_update_1025/flight_1px/zox")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_irrlicht_update)->Name("terrain_update_1025/flight_1px/irrlicht")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_zox_update, from_scratch, true, BUDGET)
    ->Name("terrain_update_1025/flight_1px/full_retessellation")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_zox_update, incremental_18k, false, SMALL_BUDGET)
    ->Name("terrain_update_1025/flight_1px_18k_budget/zox")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_irrlicht_update)
    ->Name("terrain_update_1025/flight_1px_18k_budget/irrlicht")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_zox_update, from_scratch_18k, true, SMALL_BUDGET)
    ->Name("terrain_update_1025/flight_1px_18k_budget/full_retessellation")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_zox_roam, threshold_1, 1.0f)
    ->Name("terrain_build_1025/threshold_1/zox")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_irrlicht_terrain)->Name("terrain_build_1025/threshold_1/irrlicht")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_zox_roam, threshold_4, 4.0f)
    ->Name("terrain_build_1025/threshold_4/zox")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_irrlicht_terrain)->Name("terrain_build_1025/threshold_4/irrlicht")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_zox_roam, threshold_16, 16.0f)
    ->Name("terrain_build_1025/threshold_16/zox")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_irrlicht_terrain)->Name("terrain_build_1025/threshold_16/irrlicht")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
