// The viewer's survey_3ds (the walk behind "zox info") on arbitrary bytes: it
// must stay inside them, and report names as the library reads them (at most
// 19 characters).
#include "chunk_survey.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inspected_file info;
    survey_3ds(data, size, info);
    for (const inspected_material& m : info.materials) {
        if (m.name.size() > 19) std::abort();
        for (const inspected_map& map : m.maps)
            if (map.name.size() > 19) std::abort();
    }
    for (const inspected_mesh& m : info.meshes)
        for (const inspected_group& g : m.groups)
            if (g.material.size() > 19) std::abort();
    if (info.keyframe_bytes > size) std::abort();
    return 0;
}
