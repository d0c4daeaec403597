// The viewer's survey_3ds (the walk behind "zox info") on arbitrary bytes: it
// must stay inside them, and report names as the library reads them: whole,
// up to their terminator, which is inside the input.
#include "chunk_survey.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check_name(const std::string& name, size_t size) {
    if (name.size() >= size || name.find('\0') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inspected_file info;
    survey_3ds(data, size, info);
    for (const inspected_material& m : info.materials) {
        check_name(m.name, size);
        for (const inspected_map& map : m.maps) check_name(map.name, size);
    }
    for (const inspected_mesh& m : info.meshes)
        for (const inspected_group& g : m.groups) check_name(g.material, size);
    for (const std::string& n : info.object_nodes) check_name(n, size);
    if (info.keyframe_bytes > size) std::abort();
    return 0;
}
