// load_model on a glTF document (.gltf JSON or .glb), written as model.gltf
// into the target's empty folder (a buffer URI then names nothing there) and
// removed after the load. No GL context: every image is refused by the texture
// loader before decoding. After each successful load the model's invariants
// must hold.
#include <zox/import.h>

#include "fuzz/common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check_invariants(const zox_mdata& m) {
    zox_fuzz::check_model_records(m);
    for (const zox_material& mt : m.materials)
        if (!(mt.shininess >= 0 && mt.shininess <= 128)) std::abort();
    for (const zox_texture& t : m.textures)
        if (t.tex_id != 0) std::abort();  // no context: nothing is made
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("load_gltf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!zox_fuzz::write_file("model.gltf", data, size)) return 0;
    zox_mdata model;
    if (load_model("model.gltf", &model)) check_invariants(model);
    std::remove("model.gltf");
    return 0;
}
