// load_model on an OBJ file and the MTL library it may name. The input is the
// OBJ text, then optionally a NUL byte and the text of "m.mtl"; both are
// written into the target's empty folder and removed after the load. No GL
// context: every map is refused by the texture loader. After each successful
// load the model's invariants must hold.
#include <zox/import.h>

#include "fuzz/common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check_invariants(const zox_mdata& m) {
    zox_fuzz::check_model_records(m);
    for (const zox_material& mt : m.materials)
        if (!(mt.shininess >= 0 && mt.shininess <= 128)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("load_obj");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input may come as a null pointer.
    const uint8_t* nul = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t obj = nul ? size_t(nul - data) : size;
    if (!zox_fuzz::write_file("model.obj", data, obj)) return 0;
    if (nul && !zox_fuzz::write_file("m.mtl", nul + 1, size - obj - 1)) return 0;
    zox_mdata model;
    if (load_model("model.obj", &model)) check_invariants(model);
    std::remove("model.obj");
    std::remove("m.mtl");
    return 0;
}
