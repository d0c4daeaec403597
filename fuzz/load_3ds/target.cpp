// load_3ds on arbitrary bytes, without a GL context. The reader takes a path, so
// each input is put in an in-memory file opened through /proc/self/fd. The
// target works in an empty directory, so no map name resolves to a file and the
// texture loader refuses every one. After each successful load the model's
// invariants must hold.
#include <zox/import.h>

#include "import/mdata_log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int memory_file() {
    static const int fd = memfd_create("model.3ds", 0);
    return fd;
}

void check_invariants(const zox_mdata& m) {
    for (const zox_mesh& mesh : m.meshes) {
        const size_t n = mesh.frames.empty() ? 0 : mesh.frames[0].vertices.size();
        for (const zox_face& f : mesh.faces.faces)
            for (uint32_t k : f.idx)
                if (k >= n) std::abort();
        if (mesh.mtl < -1 || mesh.mtl >= int32_t(m.materials.size())) std::abort();
        if (mesh.dbuf.indices || mesh.dbuf.count) std::abort();
    }
    for (const zox_material& mt : m.materials) {
        if (mt.tex < -1 || mt.tex >= int32_t(m.textures.size())) std::abort();
        if (mt.bump_tex < -1 || mt.bump_tex >= int32_t(m.textures.size())) std::abort();
    }
    for (const zox_texture& t : m.textures)
        if (t.tex_id != 0) std::abort();  // nothing here resolves to an image
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/zox_fuzz_3ds_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    // Every chunk is traced: keep formatting the lines, but not the file.
    mdata_logger.start_logging("/dev/null");
    // The texture loader reports each name it tries on standard output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memory_file();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return 0;
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    zox_mdata model;
    if (load_3ds(path.c_str(), "", &model)) check_invariants(model);
    return 0;
}
