// zox_roam: a heightmap tessellated once by a binary triangle tree.
#include <zox/terrain.h>

#include <zox/foundation.h>
#include <zox/textures.h>

#include "terrain/hmap_image.h"
#include "textures/gl_current.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const char* const BAD_NEIGHBOURS = "zox_roam::split_node() neighbour relationship is bad";

// After a split, `child` takes over the side that the split node shared with the
// leaf `across` (none on the border): across points back at child by its side
// `same_level_side` when it is at the split node's level, or by its base when it
// is one level deeper. Any other level breaks the tree's invariants.
bool hand_over(hmap_tree_node* across, int level, hmap_tree_node* hmap_tree_node::*same_level_side,
               hmap_tree_node* child) {
    if (!across) return true;
    if (across->level == level) {
        across->*same_level_side = child;
    } else if (across->level == level + 1) {
        across->base_neighbour = child;
    } else {
        zox_logger::logger.log_msg("%s", BAD_NEIGHBOURS);
        return false;
    }
    child->base_neighbour = across;
    return true;
}

void set_face(hmap_tree_node* node, uint32_t apex, uint32_t left, uint32_t right, zox_mesh* mesh) {
    node->face.idx[0] = apex;
    node->face.idx[1] = left;
    node->face.idx[2] = right;
    node->face.mesh = mesh;
}

}  // namespace

zox_roam::zox_roam()
    : min_level(0), max_level(0), root_a(nullptr), root_b(nullptr), hmap_width(0),
      hmap_height(0), tex_width(0), tex_height(0), inv_width(0), inv_height(0), hdata(nullptr),
      node_block_used(NODE_BLOCK) {}

zox_roam::~zox_roam() { release_roam(); }

// --- heightmap ------------------------------------------------------------------

bool zox_roam::load_hmap(const char* hmap_dir, const char* hmap_name, const char* texture_name,
                         const zox_texture* texture) {
    hmap_image* image = load_hmap_image(hmap_dir, hmap_name);
    if (!image) return false;
    hmap_width = static_cast<uint16_t>(image->width);
    hmap_height = static_cast<uint16_t>(image->height);
    inv_width = 1.0f / hmap_width;
    inv_height = 1.0f / hmap_height;

    const size_t count = static_cast<size_t>(hmap_width) * hmap_height;
    delete[] hdata;
    hdata = new (std::nothrow) uint8_t[count];
    if (!hdata) {
        zox_logger::logger.log_msg("zox_roam::init(): allocate _u8[] failed");
        delete image;
        return false;
    }
    for (size_t i = 0; i < count; ++i) hdata[i] = image->pixels[i * 4];  // red
    delete image;

    zox_texture record;
    if (texture) {
        record = *texture;
    } else if (texture_name) {
        unsigned short w = 0, h = 0;
        record.tex_id = load_texture(texture_name, &w, &h, true, true);
        record.width = w;
        record.height = h;
    }
    tex_width = record.width;
    tex_height = record.height;
    mdata->textures.push_back(record);
    mdata->materials[0].tex = 0;
    return true;
}

// --- building -------------------------------------------------------------------

bool zox_roam::create_basic_mdata() {
    mdata = new (std::nothrow) zox_mdata;
    if (!mdata) {
        zox_logger::logger.log_msg("zox_roam::create_basic_mdata(): allocate zox_mdata failed");
        return false;
    }
    mdata->meshes.resize(1);
    mdata->meshes[0].frames.resize(1);
    mdata->materials.push_back(zox_material::DEFAULT_MTL);
    return true;
}

hmap_tree_node* zox_roam::NEW_NODE() {
    if (node_block_used == NODE_BLOCK) {
        hmap_tree_node* block = new (std::nothrow) hmap_tree_node[NODE_BLOCK];
        if (!block) {
            zox_logger::logger.log_msg("zox_roam::NEW_NODE(): allocate hmap_tree_node failed");
            return nullptr;
        }
        node_blocks.push_back(block);
        node_block_used = 0;
    }
    return &node_blocks.back()[node_block_used++];
}

bool zox_roam::init(const char* hmap_dir, const char* hmap_name, const char* texture_name,
                    float threshold, const zox_texture* texture) {
    // A negative threshold would split every leaf down to the sample spacing,
    // whatever the ground does.
    if (!(threshold >= 0.0f)) {
        zox_logger::logger.log_msg("zox_roam::init(): threshold %g is not 0 or more",
                                   static_cast<double>(threshold));
        return false;
    }
    release_roam();
    if (!gl_context_current("zox_roam::init")) return false;
    if (!create_basic_mdata()) return false;
    if (!load_hmap(hmap_dir, hmap_name, texture_name, texture)) return false;
    if (hmap_width < 2 || hmap_height < 2) {
        zox_logger::logger.log_msg("zox_roam::init(): heightmap of %u x %u samples is below 2 x 2",
                                   static_cast<unsigned>(hmap_width),
                                   static_cast<unsigned>(hmap_height));
        return false;
    }
    root_a = NEW_NODE();
    root_b = NEW_NODE();
    if (!root_a || !root_b) return false;
    min_level = ROAM_MIN_LEVEL;
    max_level = 0;

    zox_mesh* mesh = &mdata->meshes[0];
    std::vector<zox_vertex>& vertices = mesh->frames[0].vertices;
    const float w = hmap_width, h = hmap_height;
    const uint16_t x1 = hmap_width - 1, y1 = hmap_height - 1;
    // One texel per height sample; a texture without a size (it failed to load)
    // gets coordinates 0.
    const float u1 = tex_width ? w / tex_width : 0.0f;
    const float v1 = tex_height ? h / tex_height : 0.0f;
    const struct {
        uint16_t x, y;
        float u, v;
    } corners[4] = {{0, 0, 0, 0}, {x1, 0, u1, 0}, {0, y1, 0, v1}, {x1, y1, u1, v1}};
    for (const auto& c : corners) {
        zox_vertex vx;
        vx.pos = zox_point(c.x, HDATA(c.x, c.y), c.y);
        vx.u = c.u;
        vx.v = c.v;
        vertices.push_back(vx);
    }

    root_a->level = 0;
    set_face(root_a, 0, 2, 1, mesh);
    root_a->base_neighbour = root_b;
    root_b->level = 0;
    set_face(root_b, 3, 1, 2, mesh);
    root_b->base_neighbour = root_a;

    // Every leaf made, by a wanted, forced or partner split, is tested once; a
    // leaf that passes stays a leaf unless a later forced split takes it, which
    // queues its children. So when the queue is empty every leaf passes.
    zox_vertices_array* frame = &mesh->frames[0];
    pending.clear();
    pending.push_back(root_b);
    pending.push_back(root_a);
    while (!pending.empty()) {
        hmap_tree_node* node = pending.back();
        pending.pop_back();
        if (node->left_child || !can_split(node, vertices)) continue;
        if (node->level >= min_level && node_error(node, vertices) <= threshold) continue;
        if (!split_node(node, frame)) return false;
    }
    std::vector<hmap_tree_node*>().swap(pending);

    // Every split adds two nodes and one leaf.
    const size_t nodes = (node_blocks.size() - 1) * size_t(NODE_BLOCK) + node_block_used;
    mesh->faces.faces.reserve(nodes / 2 + 1);
    if (!get_faces(root_a, &mesh->faces)) return false;
    if (!get_faces(root_b, &mesh->faces)) return false;
    if (!initialize_buffers(mesh, mdata)) return false;
    return after_create_mdata();
}

float zox_roam::sample_height(float x, float z) const {
    const float xc = std::min(std::max(x, 0.0f), float(hmap_width - 1));
    const float zc = std::min(std::max(z, 0.0f), float(hmap_height - 1));
    const unsigned x0 = std::min(unsigned(xc), unsigned(hmap_width - 2));
    const unsigned z0 = std::min(unsigned(zc), unsigned(hmap_height - 2));
    const float fx = xc - x0, fz = zc - z0;
    const float top = HDATA(x0, z0) + (HDATA(x0 + 1, z0) - HDATA(x0, z0)) * fx;
    const float bottom = HDATA(x0, z0 + 1) + (HDATA(x0 + 1, z0 + 1) - HDATA(x0, z0 + 1)) * fx;
    return top + (bottom - top) * fz;
}

bool zox_roam::can_split(const hmap_tree_node* node, const std::vector<zox_vertex>& vs) const {
    const zox_point& a = vs[node->face.idx[0]].pos;
    const zox_point& l = vs[node->face.idx[1]].pos;
    const zox_point& r = vs[node->face.idx[2]].pos;
    const float dl = (l.x - a.x) * (l.x - a.x) + (l.z - a.z) * (l.z - a.z);
    const float dr = (r.x - a.x) * (r.x - a.x) + (r.z - a.z) * (r.z - a.z);
    return std::max(dl, dr) >= 1.0f;
}

float zox_roam::node_error(hmap_tree_node* node, const std::vector<zox_vertex>& vs) const {
    if (node->error >= 0.0f) return node->error;
    const zox_point& p0 = vs[node->face.idx[0]].pos;
    const zox_point& p1 = vs[node->face.idx[1]].pos;
    const zox_point& p2 = vs[node->face.idx[2]].pos;
    // Barycentric weights from the xz projection; samples on an edge count for
    // both triangles that share it.
    const double det = double(p1.z - p2.z) * (p0.x - p2.x) + double(p2.x - p1.x) * (p0.z - p2.z);
    float worst = 0.0f;
    if (det != 0.0) {
        const int xmin = std::max(0, int(std::ceil(std::min({p0.x, p1.x, p2.x}))));
        const int xmax = std::min(int(hmap_width) - 1, int(std::floor(std::max({p0.x, p1.x, p2.x}))));
        const int zmin = std::max(0, int(std::ceil(std::min({p0.z, p1.z, p2.z}))));
        const int zmax = std::min(int(hmap_height) - 1, int(std::floor(std::max({p0.z, p1.z, p2.z}))));
        const double eps = 1e-9;
        for (int z = zmin; z <= zmax; ++z)
            for (int x = xmin; x <= xmax; ++x) {
                const double w0 = (double(p1.z - p2.z) * (x - p2.x) + double(p2.x - p1.x) * (z - p2.z)) / det;
                const double w1 = (double(p2.z - p0.z) * (x - p2.x) + double(p0.x - p2.x) * (z - p2.z)) / det;
                const double w2 = 1.0 - w0 - w1;
                if (w0 < -eps || w1 < -eps || w2 < -eps) continue;
                const double surface = w0 * p0.y + w1 * p1.y + w2 * p2.y;
                worst = std::max(worst, float(std::fabs(HDATA(uint16_t(x), uint16_t(z)) - surface)));
            }
    }
    // Below 1/1024 height unit the difference is rounding of the plane, not ground.
    node->error = worst < 1.0f / 1024 ? 0.0f : worst;
    return node->error;
}

bool zox_roam::split_node(hmap_tree_node* node, zox_vertices_array* vertices) {
    if (node->left_child || node->right_child) {
        zox_logger::logger.log_msg("%s", BAD_NEIGHBOURS);
        return false;
    }
    std::vector<zox_vertex>& vs = vertices->vertices;
    const uint32_t n = static_cast<uint32_t>(vs.size());
    const uint32_t apex = node->face.idx[0], left = node->face.idx[1], right = node->face.idx[2];
    zox_vertex mid;
    mid.pos = (vs[left].pos + vs[right].pos) * 0.5f;
    mid.u = (vs[left].u + vs[right].u) * 0.5f;
    mid.v = (vs[left].v + vs[right].v) * 0.5f;
    mid.pos.y = sample_height(mid.pos.x, mid.pos.z);
    vs.push_back(mid);

    // A coarser partner is split first; its child across our base then becomes
    // our base neighbour.
    if (node->base_neighbour && node->base_neighbour->level + 1 == node->level &&
        !split_node(node->base_neighbour, vertices))
        return false;

    hmap_tree_node* a = NEW_NODE();
    hmap_tree_node* b = NEW_NODE();
    if (!a || !b) return false;
    a->level = b->level = static_cast<uint8_t>(node->level + 1);
    max_level = std::max(max_level, a->level);
    a->right_neighbour = b;
    b->left_neighbour = a;

    hmap_tree_node* partner = node->base_neighbour;
    if (partner) {
        if (partner->level != node->level) {
            zox_logger::logger.log_msg("%s", BAD_NEIGHBOURS);
            return false;
        }
        if (!split_diamond(partner, n, a, b)) return false;
    }
    if (!hand_over(node->right_neighbour, node->level, &hmap_tree_node::left_neighbour, a) ||
        !hand_over(node->left_neighbour, node->level, &hmap_tree_node::right_neighbour, b))
        return false;

    node->base_neighbour = node->left_neighbour = node->right_neighbour = nullptr;
    node->left_child = a;
    node->right_child = b;
    set_face(a, n, right, apex, node->face.mesh);
    set_face(b, n, apex, left, node->face.mesh);
    if (partner) {
        pending.push_back(partner->right_child);
        pending.push_back(partner->left_child);
    }
    pending.push_back(b);
    pending.push_back(a);
    return true;
}

bool zox_roam::split_diamond(hmap_tree_node* node, unsigned vertex,
                             hmap_tree_node* partner_left_child,
                             hmap_tree_node* partner_right_child) {
    if (node->left_child || node->right_child) {
        zox_logger::logger.log_msg("%s", BAD_NEIGHBOURS);
        return false;
    }
    hmap_tree_node* c = NEW_NODE();
    hmap_tree_node* d = NEW_NODE();
    if (!c || !d) return false;
    c->level = d->level = static_cast<uint8_t>(node->level + 1);
    c->right_neighbour = d;
    d->left_neighbour = c;
    c->left_neighbour = partner_right_child;
    partner_right_child->right_neighbour = c;
    d->right_neighbour = partner_left_child;
    partner_left_child->left_neighbour = d;

    if (!hand_over(node->right_neighbour, node->level, &hmap_tree_node::left_neighbour, c) ||
        !hand_over(node->left_neighbour, node->level, &hmap_tree_node::right_neighbour, d))
        return false;

    const uint32_t apex = node->face.idx[0], left = node->face.idx[1], right = node->face.idx[2];
    node->left_child = c;
    node->right_child = d;
    node->base_neighbour = node->left_neighbour = node->right_neighbour = nullptr;
    set_face(c, vertex, right, apex, node->face.mesh);
    set_face(d, vertex, apex, left, node->face.mesh);
    return true;
}

bool zox_roam::get_faces(hmap_tree_node* node, zox_faces_array* faces) {
    if (node->left_child && node->right_child)
        return get_faces(node->left_child, faces) && get_faces(node->right_child, faces);
    if (node->left_child || node->right_child) return false;
    faces->faces.push_back(node->face);
    return true;
}

// --- release ----------------------------------------------------------------------

void zox_roam::release_roam_recursive(hmap_tree_node* node) {
    if (!node) return;
    release_roam_recursive(node->left_child);
    release_roam_recursive(node->right_child);
    // The node's storage belongs to a block that release_roam frees.
    *node = hmap_tree_node();
}

void zox_roam::release_roam() {
    release();
    release_roam_recursive(root_a);
    release_roam_recursive(root_b);
    root_a = root_b = nullptr;
    for (hmap_tree_node* block : node_blocks) delete[] block;
    node_blocks.clear();
    node_block_used = NODE_BLOCK;
    min_level = max_level = 0;
    delete[] hdata;
    hdata = nullptr;
    hmap_width = hmap_height = tex_width = tex_height = 0;
    inv_width = inv_height = 0;
}
