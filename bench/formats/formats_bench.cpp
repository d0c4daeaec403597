// A 1-million-triangle grid as OBJ and as .glb, loaded by load_model and by
// assimp (triangulate, no normals generated). Every iteration reads the file
// anew: neither library keeps anything between loads (the OS's page cache does).
// The files are written by a child process, so that a cold run's process has
// allocated nothing before its one call.
#include <zox/import.h>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 708;  // 707 x 707 quads, two triangles each: 999,698 triangles

// Each process writes its own files (bench/run starts dozens) and removes them
// when it exits.
std::string made_obj, made_glb;

// Only files whose names were recorded are removed. They go before the folder, because rmdir takes
// an empty one only.
void remove_files() {
    for (const std::string* p : {&made_obj, &made_glb})
        if (!p->empty()) std::remove(p->c_str());
    // The folder is cut from a file's path instead of asked from dir(): its static string is
    // finished after this handler is registered, so it is already destroyed when the handler runs.
    const std::string& d = made_obj.empty() ? made_glb : made_obj;
    if (!d.empty()) rmdir(d.substr(0, d.rfind('/')).c_str());
}

const std::string& dir() {
    static const std::string d = [] {
        // mkdtemp writes the folder's final name over the X's, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zox_bench_formats_XXXXXX";
        std::atexit(remove_files);
        return std::string(mkdtemp(tmpl));
    }();
    return d;
}

// bench/run's cold pass wants the first call of a process alone; warm, three
// calls after one untimed.
bool cold() { return std::getenv("ZOX_BENCH_COLD") != nullptr; }
// Evaluated while the benchmarks are registered, before main, so the variable has to be in the
// environment when the process starts.
int iterations() { return cold() ? 1 : 3; }

// path, written by write() in a child process.
std::string made_by_child(const std::string& path, void (*write)(const std::string&)) {
    // The caller's path argument has already run dir(), so the folder and its exit handler belong
    // to the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        write(path);
        // _exit skips the exit handlers, so the child does not delete what it has just written. It
        // does not flush stdio either: write must close its file itself.
        _exit(0);
    }
    int status = 0;
    // A child ended by a signal fails WIFEXITED. Any failure ends the whole program, since the
    // benchmarks need the file.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_formats: %s not written\n", path.c_str());
        std::exit(1);
    }
    return path;
}

void write_obj(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            std::fprintf(f, "v %d %d 0\nvt %g %g\n", x, y, x / double(SIDE), y / double(SIDE));
    for (int y = 0; y + 1 < SIDE; ++y)
        for (int x = 0; x + 1 < SIDE; ++x) {
            // OBJ numbers vertices from 1. The first quad has a = 1, b = 2, c = 710, d = 709 and
            // is split along a-c into 1 2 710 and 1 710 709. Each v line has its vt line, so one
            // number serves for both.
            const int a = y * SIDE + x + 1, b = a + 1, c = a + SIDE + 1, d = a + SIDE;
            std::fprintf(f, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, a, a, c, c, d, d);
        }
    std::fclose(f);
}

const std::string& obj_file() {
    // The first caller writes the file and later ones share it. made_obj is set only once the
    // child has succeeded, and that marks the file for removal.
    static const std::string path = made_obj = made_by_child(dir() + "/grid.obj", write_obj);
    return path;
}

// Appends the bytes as they lie in memory. glTF numbers are little-endian, so the file is right
// only when written on a little-endian machine.
void put(std::vector<unsigned char>& b, const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    b.insert(b.end(), c, c + n);
}

// The binary part holds all positions, then all texture coordinates, then all indices, and the
// JSON describes these three ranges. With 501,264 vertices, uv_at is 6,015,168, idx_at is
// 10,025,280 and the whole is 22,021,656 bytes.
void write_glb(const std::string& path) {
    std::vector<unsigned char> bin;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const float p[3] = {float(x), float(y), 0};
            put(bin, p, sizeof p);
        }
    const size_t uv_at = bin.size();
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            // glTF measures the second texture coordinate from the top of the image, OBJ from the
            // bottom. Turning it over gives both files the same mapping: y = 0 is 0 there and 1
            // here.
            const float t[2] = {x / float(SIDE), 1 - y / float(SIDE)};
            put(bin, t, sizeof t);
        }
    const size_t idx_at = bin.size();
    size_t indices = 0;
    for (int y = 0; y + 1 < SIDE; ++y)
        for (int x = 0; x + 1 < SIDE; ++x) {
            // Counted from 0 here, so the first quad is 0, 1, 709, 708, split as in the OBJ.
            // Numbers run up to 501,263, too large for 16 bits.
            const uint32_t a = uint32_t(y * SIDE + x), b = a + 1, c = a + SIDE + 1, d = a + SIDE;
            const uint32_t t[6] = {a, b, c, a, c, d};
            put(bin, t, sizeof t);
            indices += 6;
        }
    const size_t n = size_t(SIDE) * SIDE;
    // The max of the positions, 707, must agree with the vertices written above. The views follow
    // each other without gaps, so each length is the difference of two offsets.
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2}]}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" +
        std::to_string(n) + ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[" + std::to_string(SIDE - 1) + "," +
        std::to_string(SIDE - 1) +
        ",0]},"
        "{\"bufferView\":1,\"componentType\":5126,\"count\":" +
        std::to_string(n) +
        ",\"type\":\"VEC2\"},"
        "{\"bufferView\":2,\"componentType\":5125,\"count\":" +
        std::to_string(indices) +
        ",\"type\":\"SCALAR\"}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" +
        std::to_string(uv_at) +
        "},"
        "{\"buffer\":0,\"byteOffset\":" +
        std::to_string(uv_at) + ",\"byteLength\":" + std::to_string(idx_at - uv_at) +
        "},"
        "{\"buffer\":0,\"byteOffset\":" +
        std::to_string(idx_at) + ",\"byteLength\":" + std::to_string(bin.size() - idx_at) +
        "}],"
        "\"buffers\":[{\"byteLength\":" +
        std::to_string(bin.size()) + "}]}";
    while (json.size() % 4) json += ' ';
    while (bin.size() % 4) bin.push_back(0);
    std::vector<unsigned char> out;
    // These five words are the 12-byte file header and the JSON chunk's 8-byte header. The sizes
    // are taken after the padding, as glTF wants each chunk to end on a multiple of four: spaces
    // fill the JSON, zeros the binary part.
    const uint32_t head[5] = {0x46546C67, 2, uint32_t(12 + 8 + json.size() + 8 + bin.size()), uint32_t(json.size()),
                              0x4E4F534A};
    put(out, head, sizeof head);
    put(out, json.data(), json.size());
    const uint32_t bin_head[2] = {uint32_t(bin.size()), 0x004E4942};
    put(out, bin_head, sizeof bin_head);
    put(out, bin.data(), bin.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

const std::string& glb_file() {
    static const std::string path = made_glb = made_by_child(dir() + "/grid.glb", write_glb);
    return path;
}

void zox_load(benchmark::State& state, const std::string& path) {
    // The untimed load brings the file into the page cache and warms the allocator. A cold run
    // skips it, so that its timed load is the first.
    if (!cold()) {
        zox_mdata m;
        load_model(path.c_str(), &m);
    }
    size_t faces = 0;
    for (auto _ : state) {
        // Declared inside the loop, so every load starts from an empty model and freeing it is
        // timed, as aiReleaseImport is for assimp.
        zox_mdata m;
        if (!load_model(path.c_str(), &m)) state.SkipWithError("load_model failed");
        faces = 0;
        for (const zox_mesh& mesh : m.meshes) faces += mesh.faces.faces.size();
    }
    // The count of the last load, not a sum over iterations. A loader that keeps every triangle
    // reports 999,698.
    state.counters["faces"] = double(faces);
}

void assimp_load(benchmark::State& state, const std::string& path) {
    if (!cold()) aiReleaseImport(aiImportFile(path.c_str(), aiProcess_Triangulate));
    size_t faces = 0;
    for (auto _ : state) {
        const aiScene* s = aiImportFile(path.c_str(), aiProcess_Triangulate);
        if (!s) state.SkipWithError("assimp failed");
        faces = 0;
        // SkipWithError does not leave the loop body, so a null scene has to be tested for here.
        for (unsigned i = 0; s && i < s->mNumMeshes; ++i) faces += s->mMeshes[i]->mNumFaces;
        aiReleaseImport(s);
    }
    state.counters["faces"] = double(faces);
}

// The file is made while the argument is evaluated, before the timed loop begins.
void BM_obj_zox(benchmark::State& s) { zox_load(s, obj_file()); }
void BM_obj_assimp(benchmark::State& s) { assimp_load(s, obj_file()); }
void BM_glb_zox(benchmark::State& s) { zox_load(s, glb_file()); }
void BM_glb_assimp(benchmark::State& s) { assimp_load(s, glb_file()); }

}  // namespace

// The fixed count keeps the library from choosing its own number of iterations, which would spoil
// a cold run.
BENCHMARK(BM_obj_zox)->Name("load_model/obj_1M/zox")->Unit(benchmark::kMillisecond)->Iterations(iterations());
BENCHMARK(BM_obj_assimp)->Name("load_model/obj_1M/assimp")->Unit(benchmark::kMillisecond)->Iterations(iterations());
BENCHMARK(BM_glb_zox)->Name("load_model/glb_1M/zox")->Unit(benchmark::kMillisecond)->Iterations(iterations());
BENCHMARK(BM_glb_assimp)->Name("load_model/glb_1M/assimp")->Unit(benchmark::kMillisecond)->Iterations(iterations());
BENCHMARK_MAIN();
