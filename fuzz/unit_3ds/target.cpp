// zox_unit::load_3ds on arbitrary bytes with 0, 1 or 2 subdivision levels (the
// input's size modulo 3, so appending a byte or two past the main chunk changes
// only the level), in a headless GL context. After each successful load the
// prepared model must hold together: faces index the first vertex set, every
// mesh has its draw buffer, and materials and textures are indexed in range.
#include <zox/textures.h>
#include <zox/units.h>

#include "fuzz/common.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// After a load that returned true, which must leave the unit a model: model()
// on a unit without one faults, and that stops the target as well.
void check_invariants(const zox_unit& unit, int levels) {
    const zox_mdata* m = &unit.model();
    for (size_t i = 0; i < m->meshes.size(); ++i) {
        const zox_mesh& mesh = m->meshes[i];
        const size_t n = mesh.frames.empty() ? 0 : mesh.frames[0].vertices.size();
        const size_t faces = mesh.faces.faces.size();
        if (levels > 0 && i == 0 && n > 0 && mesh.frames.size() != 1) std::abort();
        if (levels > 0 && i == 0 && faces > zox_unit::MAX_SUBDIVIDED_FACES) std::abort();
        for (const zox_face& f : mesh.faces.faces) {
            for (uint32_t k : f.idx)
                if (k >= n) std::abort();
            if (f.mesh != &mesh) std::abort();
            if (f.mtl != mesh.mtl) std::abort();  // one material per prepared mesh
        }
        if (faces && mesh.mtl < 0) std::abort();  // faces in no group take the default
        if (mesh.unit != &unit || mesh.dbuf.count != 3 * faces) std::abort();
        if (faces && !mesh.dbuf.indices) std::abort();
        for (size_t k = 0; k < mesh.dbuf.count; ++k)
            if (mesh.dbuf.indices[k] >= n) std::abort();
        if (mesh.mtl < -1 || mesh.mtl >= int32_t(m->materials.size())) std::abort();
    }
    for (const zox_material& mt : m->materials) {
        if (mt.tex < -1 || mt.tex >= int32_t(m->textures.size())) std::abort();
        if (mt.bump_tex < -1 || mt.bump_tex >= int32_t(m->textures.size())) std::abort();
    }
    for (const zox_texture& t : m->textures)
        if (t.tex_id != 0) std::abort();  // nothing here resolves to an image
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("unit_3ds");
    zox_fuzz::require_gl();
    SetUp_GL_ARB_multitexture();
    GenNormalizationCubeMap(16);  // the bump lists capture its name
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zox_fuzz::memory_file(data, size);
    if (path.empty()) return 0;
    const int levels = int(size % 3);
    zox_unit unit;
    if (unit.load_3ds(path.c_str(), "", levels)) check_invariants(unit, levels);
    return 0;
}
