// load_3ds on arbitrary bytes, without a GL context. The reader takes a path, so
// each input is put in an in-memory file opened through /proc/self/fd. The
// target works in an empty directory, so no map name resolves to a file and the
// texture loader refuses every one. After each successful load the model's
// invariants must hold.
#include <zox/import.h>

#include "fuzz/common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check_invariants(const zox_mdata& m) {
    zox_fuzz::check_model_records(m);
    for (const zox_mesh& mesh : m.meshes)
        if (mesh.dbuf.indices || mesh.dbuf.count) std::abort();
    for (const zox_texture& t : m.textures)
        if (t.tex_id != 0) std::abort();  // nothing here resolves to an image
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every chunk is traced: the lines are still formatted, but not kept; the
    // texture loader's lines on standard output neither.
    zox_fuzz::quiet_in_empty_dir("load_3ds");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zox_fuzz::memory_file(data, size);
    if (path.empty()) return 0;
    zox_mdata model;
    if (load_3ds(path.c_str(), "", &model)) check_invariants(model);
    return 0;
}
