// Model import against its peers, side by side in one run:
//   load_3ds/...    load_3ds vs lib3ds, assimp (no post-processing) and Irrlicht's
//                   3DS loader (null driver), on a synthetic file of about 1.6
//                   million triangles and on the real files of ../shared/data/3ds
//                   and 3ds-more, with their textures and without
//   weld/...        weld_vertices vs meshoptimizer's vertex remap (positions only)
//   subdivide/...   subdivide vs OpenMesh's uniform Loop and CGAL's Loop_subdivision
//
// Run through bench/run (it installs the peers and prints the table), or alone
// from a scratch directory: the synthetic files are written into the working one.
#include <zox/import.h>
#include <zox/textures.h>

#include "peers.h"
#include "support/headless_gl.h"
#include "support/tga_file.h"
#include "write3ds.h"

#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <irrlicht.h>
#include <lib3ds/file.h>
#include <meshoptimizer.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Standard output goes to /dev/null while zox code runs: the progress and
// texture lines are still printed and paid for, but do not flood the report.
class quiet_stdout {
public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

class cwd_guard {
public:
    explicit cwd_guard(const std::string& dir) : old_(std::filesystem::current_path()) {
        if (!dir.empty()) std::filesystem::current_path(dir);
    }
    ~cwd_guard() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// ---------------------------------------------------------------------------
// Loading

irr::IrrlichtDevice* irrlicht_device() {
    static irr::IrrlichtDevice* device = [] {
        irr::IrrlichtDevice* d = irr::createDevice(irr::video::EDT_NULL);
        d->getLogger()->setLogLevel(irr::ELL_NONE);
        return d;
    }();
    return device;
}

void load_zox(benchmark::State& state, const std::string& path, const std::string& dir) {
    cwd_guard in(dir);
    quiet_stdout quiet;
    size_t faces = 0;
    for (auto _ : state) {
        zox_mdata model;
        if (!load_3ds(path.c_str(), "", &model)) state.SkipWithError("load_3ds failed");
        faces = 0;
        for (const zox_mesh& m : model.meshes) faces += m.faces.faces.size();
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = double(faces);
}

void load_lib3ds(benchmark::State& state, const std::string& path, const std::string& dir) {
    cwd_guard in(dir);
    for (auto _ : state) {
        Lib3dsFile* f = lib3ds_file_load(path.c_str());
        if (!f) state.SkipWithError("lib3ds_file_load failed");
        benchmark::DoNotOptimize(f);
        if (f) lib3ds_file_free(f);
    }
}

void load_assimp(benchmark::State& state, const std::string& path, const std::string& dir) {
    cwd_guard in(dir);
    for (auto _ : state) {
        const aiScene* s = aiImportFile(path.c_str(), 0);
        if (!s) state.SkipWithError("aiImportFile failed");
        benchmark::DoNotOptimize(s);
        if (s) aiReleaseImport(s);
    }
}

void load_irrlicht(benchmark::State& state, const std::string& path, const std::string& dir) {
    cwd_guard in(dir);
    irr::scene::ISceneManager* smgr = irrlicht_device()->getSceneManager();
    for (auto _ : state) {
        irr::scene::IAnimatedMesh* m = smgr->getMesh(path.c_str());
        if (!m) state.SkipWithError("getMesh failed");
        benchmark::DoNotOptimize(m);
        if (m) smgr->getMeshCache()->removeMesh(m);  // else the next call is a cache hit
    }
}

void register_loads(const std::string& row, const std::string& path, const std::string& dir) {
    benchmark::RegisterBenchmark(("load_3ds/" + row + "/zox").c_str(), load_zox, path, dir)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("load_3ds/" + row + "/lib3ds").c_str(), load_lib3ds, path, dir)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("load_3ds/" + row + "/assimp").c_str(), load_assimp, path, dir)
        ->Unit(benchmark::kMillisecond);
    // Irrlicht chooses its loader by the file name's extension alone.
    const std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
    if (strcasecmp(ext.c_str(), ".3ds") == 0)
        benchmark::RegisterBenchmark(("load_3ds/" + row + "/irrlicht").c_str(), load_irrlicht, path, dir)
            ->Unit(benchmark::kMillisecond);
}

// A small texture for the synthetic material, so every loader finds its map.
void write_tga(const std::string& path, int size) {
    std::vector<uint8_t> b = tga_file::header(tga_file::TRUE_COLOR, uint16_t(size), uint16_t(size), 24);
    for (int i = 0; i < size * size; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i >> 3), 200});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Welding: an unindexed triangle list of a grid (409 x 409 makes about a
// million vertices, 1001 x 1001 about six million), so each interior position
// occurs six times. Built on first use: a row's cold run builds only its own.

struct weld_input {
    zox_mesh mesh;
    std::vector<uint32_t> indices;
};

const weld_input& weld_data(uint32_t n) {
    static std::map<uint32_t, std::unique_ptr<weld_input>> made;
    std::unique_ptr<weld_input>& slot = made[n];
    if (slot) return *slot;
    slot.reset(new weld_input);
    weld_input& d = *slot;
    auto corner = [&](uint32_t x, uint32_t y) {
        zox_vertex v;
        v.pos = zox_point(float(x) * 0.37f, float(y) * 0.41f, std::sin(float(x + y) * 0.05f));
        v.u = float(x) / n;
        v.v = float(y) / n;
        return v;
    };
    d.mesh.frames.resize(1);
    std::vector<zox_vertex>& verts = d.mesh.frames[0].vertices;
    verts.reserve(size_t(n - 1) * (n - 1) * 6);
    for (uint32_t y = 0; y + 1 < n; ++y)
        for (uint32_t x = 0; x + 1 < n; ++x) {
            const zox_vertex a = corner(x, y), b = corner(x + 1, y), c = corner(x, y + 1), e = corner(x + 1, y + 1);
            for (const zox_vertex& v : {a, b, e, a, e, c}) verts.push_back(v);
        }
    d.mesh.faces.faces.reserve(verts.size() / 3);
    for (uint32_t i = 0; i + 2 < verts.size(); i += 3) {
        zox_face f;
        f.idx[0] = i, f.idx[1] = i + 1, f.idx[2] = i + 2;
        d.mesh.faces.faces.push_back(f);
    }
    d.indices.resize(verts.size());
    for (uint32_t i = 0; i < verts.size(); ++i) d.indices[i] = i;
    return d;
}

void weld_zox(benchmark::State& state, uint32_t grid) {
    const weld_input& in = weld_data(grid);
    size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zox_mesh m = in.mesh;
        state.ResumeTiming();
        weld_vertices(m);
        kept = m.frames[0].vertices.size();
        benchmark::DoNotOptimize(kept);
        state.PauseTiming();
        m = zox_mesh();
        state.ResumeTiming();
    }
    state.counters["vertices_in"] = double(in.mesh.frames[0].vertices.size());
    state.counters["vertices_out"] = double(kept);
}

// Only the remap table, or the remap applied to the 84-byte vertices and the
// indices as welding does (the peer's full job). The peer reads the same
// vertex records and index buffer, and its buffers are allocated in the timed
// part, as welding allocates its own; like welding's, they are left
// uninitialised where the peer writes every element, and the output is freed
// outside the timed part on both sides.
void weld_meshopt(benchmark::State& state, uint32_t grid, bool apply) {
    const weld_input& in = weld_data(grid);
    const std::vector<zox_vertex>& verts = in.mesh.frames[0].vertices;
    const size_t n = verts.size();
    const meshopt_Stream position = {&verts[0].pos, sizeof(zox_point), sizeof(zox_vertex)};
    size_t kept = 0;
    for (auto _ : state) {
        std::unique_ptr<unsigned int[]> remap(new unsigned int[n]);
        kept = meshopt_generateVertexRemapMulti(remap.get(), in.indices.data(), n, n, &position, 1);
        std::unique_ptr<unsigned char[]> out;
        std::unique_ptr<unsigned int[]> indices;
        if (apply) {
            out.reset(new unsigned char[kept * sizeof(zox_vertex)]);
            indices.reset(new unsigned int[n]);
            meshopt_remapVertexBuffer(out.get(), verts.data(), n, sizeof(zox_vertex), remap.get());
            meshopt_remapIndexBuffer(indices.get(), in.indices.data(), n, remap.get());
            benchmark::DoNotOptimize(out.get());
            benchmark::DoNotOptimize(indices.get());
        }
        benchmark::DoNotOptimize(remap.get());
        remap.reset();
        state.PauseTiming();
        out.reset();
        indices.reset();
        state.ResumeTiming();
    }
    state.counters["vertices_out"] = double(kept);
}

// ---------------------------------------------------------------------------
// Subdivision inputs: a closed icosphere of 20,480 faces, an open grid of
// 100,352 faces.

struct subdiv_input {
    zox_mesh mesh;
    tri_soup soup;
};

subdiv_input from_soup(const tri_soup& s) {
    subdiv_input in;
    in.soup = s;
    in.mesh.frames.resize(1);
    for (size_t i = 0; i < s.pos.size(); i += 3) {
        zox_vertex v;
        v.pos = zox_point(s.pos[i], s.pos[i + 1], s.pos[i + 2]);
        v.u = s.pos[i] * 0.5f + 0.5f;
        v.v = s.pos[i + 1] * 0.5f + 0.5f;
        in.mesh.frames[0].vertices.push_back(v);
    }
    for (size_t f = 0; f < s.index.size(); f += 3) {
        zox_face fc;
        fc.idx[0] = s.index[f], fc.idx[1] = s.index[f + 1], fc.idx[2] = s.index[f + 2];
        in.mesh.faces.faces.push_back(fc);
    }
    return in;
}

tri_soup icosphere(int splits) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    tri_soup s;
    s.pos = {-1, t,  0,  1, t, 0,  -1, -t, 0,  1, -t, 0, 0,  -1, t,  0,  1, t,
             0,  -1, -t, 0, 1, -t, t,  0,  -1, t, 0,  1, -t, 0,  -1, -t, 0, 1};
    s.index = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,  11, 10, 2,  10, 7, 6, 7, 1, 8,
               3, 9,  4, 3, 4, 2, 3, 2, 6, 3, 6, 8,  3, 8,  9,  4, 9, 5, 2, 4,  11, 6,  2,  10, 8,  6, 7, 9, 8, 1};
    auto normalize = [&](size_t v) {
        float* p = &s.pos[3 * v];
        const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int k = 0; k < 3; ++k) p[k] /= l;
    };
    for (size_t v = 0; v < 12; ++v) normalize(v);
    for (int level = 0; level < splits; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            const uint32_t m = uint32_t(s.pos.size() / 3);
            for (int k = 0; k < 3; ++k) s.pos.push_back((s.pos[3 * a + k] + s.pos[3 * b + k]) * 0.5f);
            normalize(m);
            mid[key] = m;
            return m;
        };
        std::vector<uint32_t> next;
        for (size_t f = 0; f < s.index.size(); f += 3) {
            const uint32_t a = s.index[f], b = s.index[f + 1], c = s.index[f + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        s.index.swap(next);
    }
    return s;
}

tri_soup grid(uint32_t n) {
    tri_soup s;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            s.pos.insert(s.pos.end(),
                         {float(x) / n * 2 - 1, float(y) / n * 2 - 1, 0.1f * std::sin(float(x * y) * 0.01f)});
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            s.index.insert(s.index.end(), {a, b, d, a, d, c});
        }
    return s;
}

void subdivide_zox(benchmark::State& state, const subdiv_input* in, int levels) {
    quiet_stdout quiet;
    size_t faces = 0, vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zox_mesh m = in->mesh;
        state.ResumeTiming();
        for (int l = 0; l < levels; ++l) m = subdivide(m);
        faces = m.faces.faces.size();
        vertices = m.frames[0].vertices.size();
        benchmark::DoNotOptimize(faces);
        state.PauseTiming();
        m = zox_mesh();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(faces);
    state.counters["vertices"] = double(vertices);
}

void subdivide_peer(benchmark::State& state, peer_mesh* peer, int levels) {
    size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        peer->reset();
        state.ResumeTiming();
        faces = peer->subdivide(levels);
        benchmark::DoNotOptimize(faces);
    }
    state.counters["faces"] = double(faces);
    state.counters["vertices"] = double(peer->vertices());
}

void register_subdivide(const std::string& row, const tri_soup& soup, int levels) {
    static std::vector<std::unique_ptr<subdiv_input>> inputs;
    static std::vector<std::unique_ptr<peer_mesh>> peers;
    inputs.emplace_back(new subdiv_input(from_soup(soup)));
    peers.emplace_back(make_openmesh(soup));
    peer_mesh* om = peers.back().get();
    peers.emplace_back(make_cgal(soup));
    peer_mesh* cg = peers.back().get();
    const subdiv_input* in = inputs.back().get();
    benchmark::RegisterBenchmark(("subdivide/" + row + "/zox").c_str(), subdivide_zox, in, levels)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("subdivide/" + row + "/openmesh").c_str(), subdivide_peer, om, levels)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("subdivide/" + row + "/cgal").c_str(), subdivide_peer, cg, levels)
        ->Unit(benchmark::kMillisecond);
}

// The folders of real 3DS files: ../shared/data/3ds and 3ds-more.
std::vector<std::string> shared_3ds_dirs() {
    const char* env = std::getenv("ZOX_SHARED_DATA");
    const std::string base = std::string(env && *env ? env : ZOX_SHARED_DATA);
    std::vector<std::string> dirs;
    for (const char* sub : {"/3ds", "/3ds-more"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(base + sub, ec))
            dirs.push_back(std::filesystem::canonical(base + sub).string());
    }
    return dirs;
}

// The 3DS files of a folder (by their first two bytes), sorted.
std::vector<std::string> files_3ds(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        FILE* f = std::fopen(e.path().c_str(), "rb");
        unsigned char id[2] = {0, 0};
        if (f) {
            if (std::fread(id, 1, 2, f) != 2) id[0] = 0;
            std::fclose(f);
        }
        if (id[0] == 0x4D && id[1] == 0x4D) files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    // The model-data log (the loads trace every chunk) goes to the working
    // folder, not into the data folders the loads run in.
    const std::string cwd = std::filesystem::current_path().string();
    setenv("ZOX_LOG_DIR", cwd.c_str(), 0);
    // load_texture needs a context for the synthetic file's map.
    std::string why;
    if (!zox_test::ensure_gl(&why)) std::fprintf(stderr, "bench_import: no GL context (%s)\n", why.c_str());

    const std::string synthetic = cwd + "/synthetic_1.6M.3ds";
    write_tga(cwd + "/synthetic.tga", 64);
    if (!write3ds::save(synthetic, write3ds::write_model(write3ds::synthetic_model(32, 1600000, "synthetic.tga")))) {
        std::fprintf(stderr, "bench_import: cannot write %s\n", synthetic.c_str());
        return 1;
    }
    register_loads("synthetic_1.6M", synthetic, cwd);
    // Each real file as it lies, with the textures its folder holds (a reader
    // that finds one decodes it, and zox hands it to OpenGL too), and alone in
    // a folder of its own, where no reader finds any texture: the load without
    // decoding or upload, the same work for every reader.
    for (const std::string& real : shared_3ds_dirs()) {
        const std::string set = std::filesystem::path(real).filename().string();
        const std::string alone = cwd + "/no_textures_" + set;
        std::filesystem::create_directories(alone);
        for (const std::string& name : files_3ds(real)) {
            // Row names take no '-': bench/run's filters escape it, and the
            // benchmark library's regular expressions refuse "\-".
            std::string prefix = set == "3ds" ? "" : set + "/";
            std::replace(prefix.begin(), prefix.end(), '-', '_');
            const std::string row = prefix + name;
            register_loads(row, real + "/" + name, real);
            // The copy keeps the data file's read-only mode: an earlier one is
            // removed, not overwritten.
            std::error_code ec;
            std::filesystem::remove(alone + "/" + name, ec);
            std::filesystem::copy_file(real + "/" + name, alone + "/" + name, ec);
            if (!ec) register_loads(row + "/textures_missing", alone + "/" + name, alone);
        }
    }

    benchmark::RegisterBenchmark("weld/1M_x6/zox", weld_zox, 409)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("weld/1M_x6/meshoptimizer", weld_meshopt, 409, false)->Unit(benchmark::kMillisecond);
    // The peer's full job, at two sizes: the time per vertex should not grow.
    for (const auto& [row, grid] :
         {std::make_pair("1M_x6_remap_applied", 409u), std::make_pair("6M_x6_remap_applied", 1001u)}) {
        benchmark::RegisterBenchmark((std::string("weld/") + row + "/zox").c_str(), weld_zox, grid)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("weld/") + row + "/meshoptimizer").c_str(), weld_meshopt, grid, true)
            ->Unit(benchmark::kMillisecond);
    }

    register_subdivide("icosphere_20k_1_level", icosphere(5), 1);
    register_subdivide("icosphere_20k_2_levels", icosphere(5), 2);
    register_subdivide("grid_100k_1_level", grid(224), 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
