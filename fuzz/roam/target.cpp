// zox_roam::init on an arbitrary heightmap file (read as TGA), with a threshold
// of 0, 2, 8 or 40 by the input's size modulo 4 (bytes past a TGA's pixels are
// ignored), in a headless GL context. The texture record is given, so no
// texture file is read. After each success the terrain must hold together:
// every face indexes the vertex set, the draw buffer matches the faces, the
// tree's leaves lie no deeper than its deepest level and every leaf
// appears once among the faces.
#include <zox/terrain.h>

#include "fuzz/common.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class open_roam : public zox_roam {
public:
    using zox_roam::hmap_height;
    using zox_roam::hmap_width;
    using zox_roam::max_level;
    using zox_roam::mdata;
    using zox_roam::root_a;
    using zox_roam::root_b;
};

// Leaves under node, each at a level in [min, max]; false at a node with one child.
bool count_leaves(const hmap_tree_node* node, unsigned min, unsigned max, size_t& leaves) {
    if (!node->left_child && !node->right_child) {
        if (node->level < min || node->level > max) return false;
        ++leaves;
        return true;
    }
    if (!node->left_child || !node->right_child) return false;
    return count_leaves(node->left_child, min, max, leaves) && count_leaves(node->right_child, min, max, leaves);
}

void check_invariants(const open_roam& t) {
    if (!t.mdata || t.mdata->meshes.size() != 1 || t.mdata->textures.size() != 1) std::abort();
    const zox_mesh& mesh = t.mdata->meshes[0];
    if (mesh.frames.size() != 1) std::abort();
    const std::vector<zox_vertex>& v = mesh.frames[0].vertices;
    const size_t faces = mesh.faces.faces.size();
    for (const zox_face& f : mesh.faces.faces)
        for (uint32_t k : f.idx)
            if (k >= v.size()) std::abort();
    for (const zox_vertex& x : v)
        if (!(x.pos.x >= 0 && x.pos.x <= t.hmap_width - 1 && x.pos.z >= 0 && x.pos.z <= t.hmap_height - 1 &&
              x.pos.y >= 0 && x.pos.y <= 255))
            std::abort();
    if (mesh.dbuf.count != 3 * faces || !mesh.dbuf.indices) std::abort();
    size_t leaves = 0;
    if (!t.root_a || !t.root_b || !count_leaves(t.root_a, 0, t.max_level, leaves) ||
        !count_leaves(t.root_b, 0, t.max_level, leaves) || leaves != faces)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("roam");
    zox_fuzz::require_gl();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!zox_fuzz::full_size() && size >= 16 &&
        uint64_t(data[12] | data[13] << 8) * uint64_t(data[14] | data[15] << 8) > zox_fuzz::CAPPED_PIXELS)
        return 0;
    const std::string path = zox_fuzz::memory_file(data, size);
    if (path.empty()) return 0;
    const size_t slash = path.rfind('/');
    static const float thresholds[4] = {0.0f, 2.0f, 8.0f, 40.0f};
    zox_texture texture;
    texture.tex_id = 0;
    texture.width = 64;
    texture.height = 64;
    open_roam terrain;
    if (terrain.init(path.substr(0, slash + 1).c_str(), path.c_str() + slash + 1, nullptr, thresholds[size % 4],
                     &texture))
        check_invariants(terrain);
    return 0;
}
