// Helpers shared by the fuzz targets: inputs as files, a quiet library, the
// headless GL context, and the switch that lifts the targets' size caps.
#ifndef ZOX_FUZZ_COMMON_H
#define ZOX_FUZZ_COMMON_H

#include <zox/foundation.h>

#include "support/headless_gl.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zox_fuzz {

// Writes the input to one in-memory file, kept open for the whole run, and
// returns the path that opens it ("/proc/self/fd/N"); empty when it cannot.
inline std::string memory_file(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("zox_fuzz_input", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return std::string();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return std::string();
        done += size_t(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// Writes the input to `path`; false when it cannot.
inline bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Moves the process into a fresh empty directory (texture names then resolve
// to nothing but what the target writes there) and hands every line of the
// library (both logs, the progress of the texture loader and the subdivision)
// to a sink that drops it, so every line is still formatted. Standard output
// goes to /dev/null too, for anything else that prints.
// The directory is removed at exit when the target has left it empty.
inline void quiet_in_empty_dir(const char* tag) {
    static std::string dir;
    dir = std::string("/tmp/zox_fuzz_") + tag + "_XXXXXX";
    if (!mkdtemp(&dir[0]) || chdir(dir.c_str()) != 0) std::abort();
    std::atexit([] {
        if (chdir("/") == 0) rmdir(dir.c_str());
    });
    zox_set_log_sink([](int, const char*, void*) {}, nullptr);
    if (!std::getenv("ZOX_FUZZ_DEBUG") && !std::freopen("/dev/null", "w", stdout)) std::abort();
}

// The headless context, made current; aborts when there is none, since every
// input would then fail for the wrong reason. llvmpipe rasterizes in the
// calling thread: nothing here draws, and a fuzzing job keeps to one core.
inline void require_gl() {
    setenv("LP_NUM_THREADS", "0", 0);
    std::string why;
    if (!zox_test::ensure_gl(&why)) {
        std::fprintf(stderr, "no headless GL context: %s\n", why.c_str());
        std::abort();
    }
}

// Targets skip inputs whose headers ask for very large images: those are
// valid, cost up to a gigabyte and a second each, and teach the fuzzer
// nothing. With ZOX_FUZZ_FULL_SIZE set in the environment (the memory-limit
// test sets it) every input is loaded as it is.
inline bool full_size() {
    static const bool on = std::getenv("ZOX_FUZZ_FULL_SIZE") != nullptr;
    return on;
}

// Pixels a target loads at most while capped.
constexpr uint64_t CAPPED_PIXELS = uint64_t(1) << 18;

// Aborts unless a model a reader loaded keeps what every reader promises:
// face indices below their mesh's first vertex set, every material and
// texture index valid or -1.
inline void check_model_records(const zox_mdata& m) {
    for (const zox_mesh& mesh : m.meshes) {
        const size_t n = mesh.frames.empty() ? 0 : mesh.frames[0].vertices.size();
        for (const zox_face& f : mesh.faces.faces) {
            for (uint32_t k : f.idx)
                if (k >= n) std::abort();
            if (f.mtl < -1 || f.mtl >= int32_t(m.materials.size())) std::abort();
        }
        if (mesh.mtl < -1 || mesh.mtl >= int32_t(m.materials.size())) std::abort();
    }
    for (const zox_material& mt : m.materials) {
        if (mt.tex < -1 || mt.tex >= int32_t(m.textures.size())) std::abort();
        if (mt.bump_tex < -1 || mt.bump_tex >= int32_t(m.textures.size())) std::abort();
    }
}

}  // namespace zox_fuzz

#endif
