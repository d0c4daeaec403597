// zox_roam: a heightmap tessellated by a binary triangle tree, once (init) or
// for each view from the last one (update).
#include <zox/terrain.h>

#include <zox/camera.h>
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
// The children's places in the error cache.
void index_children(const hmap_tree_node* node, hmap_tree_node* left, hmap_tree_node* right, size_t cached) {
    const uint64_t i = 2 * uint64_t(node->tree_index);
    if (node->tree_index && i + 1 < cached) {
        left->tree_index = uint32_t(i);
        right->tree_index = uint32_t(i + 1);
    }
}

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
    : min_level(0),
      max_level(0),
      root_a(nullptr),
      root_b(nullptr),
      hmap_width(0),
      hmap_height(0),
      tex_width(0),
      tex_height(0),
      inv_width(0),
      inv_height(0),
      hdata(nullptr),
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
    if (free_nodes) {
        hmap_tree_node* node = free_nodes;
        free_nodes = node->left_child;
        *node = hmap_tree_node();
        return node;
    }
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

bool zox_roam::init(const char* hmap_dir, const char* hmap_name, const char* texture_name, float threshold,
                    const zox_texture* texture) {
    // A negative threshold would split every leaf down to the sample spacing,
    // whatever the ground does.
    if (!(threshold >= 0.0f)) {
        zox_logger::logger.log_msg("zox_roam::init(): threshold %g is not 0 or more", static_cast<double>(threshold));
        return false;
    }
    release_roam();
    if (!gl_context_current("zox_roam::init")) return false;
    if (!create_basic_mdata()) return false;
    if (!load_hmap(hmap_dir, hmap_name, texture_name, texture)) return false;
    if (hmap_width < 2 || hmap_height < 2) {
        zox_logger::logger.log_msg("zox_roam::init(): heightmap of %u x %u samples is below 2 x 2",
                                   static_cast<unsigned>(hmap_width), static_cast<unsigned>(hmap_height));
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
        vx.pos = zox_point(c.x * scale_xz, HDATA(c.x, c.y) * scale_y, c.y * scale_xz);
        vx.u = c.u;
        vx.v = c.v;
        vertices.push_back(vx);
    }

    // Errors are cached down to the level whose triangles cover about 16
    // samples: at most a float per eight samples, and deeper triangles are cheap
    // to measure again. No deeper than 22 levels (32 MiB), an 8193 x 8193 map's
    // worth, so that a huge map does not double its memory.
    {
        const double half = 0.5 * double(hmap_width - 1) * double(hmap_height - 1);
        unsigned cached_levels = 1;
        while (cached_levels < 22 && half / double(1u << cached_levels) >= 16.0) ++cached_levels;
        error_cache.assign(size_t(4) << (cached_levels - 1), -1.0f);
    }
    root_a->tree_index = 2;
    root_b->tree_index = 3;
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
    index_capacity = mesh->faces.faces.size();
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
    // In samples; the 1/4096 spares legs of exactly one sample from rounding.
    return std::max(dl, dr) >= scale_xz * scale_xz * (1.0f - 1.0f / 4096);
}

float zox_roam::node_error(hmap_tree_node* node, const std::vector<zox_vertex>& vs) const {
    if (node->error >= 0.0f) return node->error;
    // A triangle that may not split counts as exact: nothing can be done about it.
    if (!can_split(node, vs)) return node->error = 0.0f;
    float* cached = node->tree_index ? &error_cache[node->tree_index] : nullptr;
    if (cached && *cached >= 0.0f) return node->error = *cached;
    // In samples and height units.
    const auto unscaled = [this](const zox_point& p) {
        return zox_point(p.x / scale_xz, p.y / scale_y, p.z / scale_xz);
    };
    const zox_point p0 = unscaled(vs[node->face.idx[0]].pos);
    const zox_point p1 = unscaled(vs[node->face.idx[1]].pos);
    const zox_point p2 = unscaled(vs[node->face.idx[2]].pos);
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
    if (cached) *cached = node->error;
    return node->error;
}

bool zox_roam::split_node(hmap_tree_node* node, zox_vertices_array* vertices) {
    if (node->left_child || node->right_child) {
        zox_logger::logger.log_msg("%s", BAD_NEIGHBOURS);
        return false;
    }
    std::vector<zox_vertex>& vs = vertices->vertices;
    const uint32_t apex = node->face.idx[0], left = node->face.idx[1], right = node->face.idx[2];
    zox_vertex mid;
    mid.pos = (vs[left].pos + vs[right].pos) * 0.5f;
    mid.u = (vs[left].u + vs[right].u) * 0.5f;
    mid.v = (vs[left].v + vs[right].v) * 0.5f;
    const float sx = mid.pos.x / scale_xz, sz = mid.pos.z / scale_xz;
    mid.pos.y = sample_height(sx, sz) * scale_y;
    // init's normals come from the faces afterwards; update's from the ground's slope.
    const float slope = 0.5f * scale_y / scale_xz;
    const float dx = (sample_height(sx + 1, sz) - sample_height(sx - 1, sz)) * slope;
    const float dz = (sample_height(sx, sz + 1) - sample_height(sx, sz - 1)) * slope;
    mid.normal = zox_point(-dx, 1.0f, -dz);
    mid.normal = mid.normal * (1.0f / std::sqrt(mid.normal.x * mid.normal.x + 1.0f + mid.normal.z * mid.normal.z));
    uint32_t n;
    if (!free_vertices.empty()) {
        n = free_vertices.back();
        free_vertices.pop_back();
        vs[n] = mid;
    } else {
        n = static_cast<uint32_t>(vs.size());
        vs.push_back(mid);
    }

    // A coarser partner is split first; its child across our base then becomes
    // our base neighbour.
    if (node->base_neighbour && node->base_neighbour->level + 1 == node->level &&
        !split_node(node->base_neighbour, vertices))
        return false;

    hmap_tree_node* a = NEW_NODE();
    hmap_tree_node* b = NEW_NODE();
    if (!a || !b) return false;
    a->level = b->level = static_cast<uint8_t>(node->level + 1);
    a->parent = b->parent = node;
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
    index_children(node, a, b, error_cache.size());
    if (partner) {
        pending.push_back(partner->right_child);
        pending.push_back(partner->left_child);
    }
    pending.push_back(b);
    pending.push_back(a);
    return true;
}

bool zox_roam::split_diamond(hmap_tree_node* node, unsigned vertex, hmap_tree_node* partner_left_child,
                             hmap_tree_node* partner_right_child) {
    if (node->left_child || node->right_child) {
        zox_logger::logger.log_msg("%s", BAD_NEIGHBOURS);
        return false;
    }
    hmap_tree_node* c = NEW_NODE();
    hmap_tree_node* d = NEW_NODE();
    if (!c || !d) return false;
    c->level = d->level = static_cast<uint8_t>(node->level + 1);
    c->parent = d->parent = node;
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
    index_children(node, c, d, error_cache.size());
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
    free_nodes = nullptr;
    free_vertices.clear();
    std::vector<float>().swap(error_cache);
    split_queue.clear();
    merge_queue.clear();
    recheck_queue.clear();
    face_nodes.clear();
    faces_a = 0;
    index_capacity = 0;
    changes = 0;
    view_ready = budget_bound = false;
    view_motion = 0;
    view_cam = nullptr;
    delete[] hdata;
    hdata = nullptr;
    hmap_width = hmap_height = tex_width = tex_height = 0;
    inv_width = inv_height = 0;
}

// --- per-frame update ---------------------------------------------------------------

namespace {

// Squared distance from p to the triangle abc (closest point by region).
float distance2_to_triangle(const zox_point& p, const zox_point& a, const zox_point& b, const zox_point& c) {
    const zox_point ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab.dot(ap), d2 = ac.dot(ap);
    zox_point q;
    if (d1 <= 0 && d2 <= 0) {
        q = a;
    } else {
        const zox_point bp = p - b;
        const float d3 = ab.dot(bp), d4 = ac.dot(bp);
        const zox_point cp = p - c;
        const float d5 = ab.dot(cp), d6 = ac.dot(cp);
        const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0 && d4 <= d3) {
            q = b;
        } else if (d6 >= 0 && d5 <= d6) {
            q = c;
        } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
            q = a + ab * (d1 / (d1 - d3));
        } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
            q = a + ac * (d2 / (d2 - d6));
        } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
            q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        } else {
            const float denom = 1.0f / (va + vb + vc);
            q = a + ab * (vb * denom) + ac * (vc * denom);
        }
    }
    const zox_point d = p - q;
    return d.dot(d);
}

void relink(hmap_tree_node* across, hmap_tree_node* from, hmap_tree_node* to) {
    if (!across) return;
    if (across->base_neighbour == from) across->base_neighbour = to;
    if (across->left_neighbour == from) across->left_neighbour = to;
    if (across->right_neighbour == from) across->right_neighbour = to;
}

const uint32_t NO_SLOT = 0xffffffffu;
const float NO_SLACK = INFINITY;
// While the budget binds, errors are kept within this fraction of their value.
const float BUDGET_SLACK = 0.25f;
// At the budget a merge makes room for a split only when it trades an error for
// one this much larger: smaller gains are within how far queued errors may be
// off, and would churn the surface for nothing.
const float SWAP_GAIN = 1.25f;

// Binary heaps whose entries tell their node where they sit (through Slot), so
// that any entry can be re-keyed or removed in logarithmic time. before(x, y)
// holds when x belongs nearer the top.
template <uint32_t hmap_tree_node::*Slot, class Entry, class Before>
void sift(std::vector<Entry>& heap, size_t i, Before before) {
    const Entry e = heap[i];
    const size_t start = i;
    while (i > 0) {
        const size_t up = (i - 1) / 2;
        if (!before(e, heap[up])) break;
        heap[i] = heap[up];
        heap[i].node->*Slot = uint32_t(i);
        i = up;
    }
    if (i == start) {
        for (;;) {
            size_t down = 2 * i + 1;
            if (down >= heap.size()) break;
            if (down + 1 < heap.size() && before(heap[down + 1], heap[down])) ++down;
            if (!before(heap[down], e)) break;
            heap[i] = heap[down];
            heap[i].node->*Slot = uint32_t(i);
            i = down;
        }
    }
    heap[i] = e;
    e.node->*Slot = uint32_t(i);
}

template <uint32_t hmap_tree_node::*Slot, class Entry, class Before>
void heap_push(std::vector<Entry>& heap, const Entry& e, Before before) {
    heap.push_back(e);
    sift<Slot>(heap, heap.size() - 1, before);
}

template <uint32_t hmap_tree_node::*Slot, class Entry, class Before>
void heap_erase(std::vector<Entry>& heap, hmap_tree_node* node, Before before) {
    const size_t i = node->*Slot;
    if (i == NO_SLOT) return;
    node->*Slot = NO_SLOT;
    const Entry last = heap.back();
    heap.pop_back();
    if (i == heap.size()) return;
    heap[i] = last;
    sift<Slot>(heap, i, before);
}

// Function objects rather than functions, so that the heaps inline them.
struct larger_first {
    template <class Entry>
    bool operator()(const Entry& x, const Entry& y) const {
        if (x.priority != y.priority) return x.priority > y.priority;
        if (x.key_x != y.key_x) return x.key_x < y.key_x;
        return x.key_z < y.key_z;
    }
};

struct smaller_first {
    template <class Entry>
    bool operator()(const Entry& x, const Entry& y) const {
        if (x.priority != y.priority) return x.priority < y.priority;
        if (x.key_x != y.key_x) return x.key_x < y.key_x;
        return x.key_z < y.key_z;
    }
};

struct sooner_first {
    template <class Entry>
    bool operator()(const Entry& x, const Entry& y) const {
        return x.at < y.at;
    }
};

}  // namespace

float zox_roam::node_priority(hmap_tree_node* node, float* slack) {
    *slack = NO_SLACK;
    const std::vector<zox_vertex>& vs = mdata->meshes[0].frames[0].vertices;
    const float error = node_error(node, vs);  // 0 for a triangle that may not split
    if (error <= 0.0f) return 0.0f;
    const float height_error = error * scale_y;
    const zox_point& a = vs[node->face.idx[0]].pos;
    const zox_point& b = vs[node->face.idx[1]].pos;
    const zox_point& c = vs[node->face.idx[2]].pos;
    // The ground under the triangle lies within error of it.
    const zox_point centre = (a + b + c) * (1.0f / 3);
    const float radius = std::sqrt(std::max({(a - centre).dot(a - centre), (b - centre).dot(b - centre),
                                             (c - centre).dot(c - centre)})) +
                         height_error;
    // The sphere is out while one side has it wholly behind, in while none does:
    // how far each side is from changing that.
    const zox_frustum& frustum = view_cam->normal_frustum;
    float inside = NO_SLACK, outside = -1.0f;
    for (int i = 0; i < frustum.count; ++i) {
        const float s = frustum.planes[i].dist(centre) + radius;
        if (s < 0.0f)
            outside = std::max(outside, -s);
        else
            inside = std::min(inside, s);
    }
    if (outside > 0.0f) {
        *slack = outside;
        return 0.0f;
    }
    const float d = std::max(std::sqrt(distance2_to_triangle(view_eye, a, b, c)), 1e-4f * scale_xz);
    // An eye on the triangle sees any error as large.
    const float priority = height_error * view_scale / d;
    // The distance moves no faster than the eye; the error crosses pixel_error
    // at distance height_error * view_scale / pixel_error.
    float s = std::min(inside, std::fabs(d - height_error * view_scale / view_error));
    if (budget_bound) s = std::min(s, BUDGET_SLACK * d);
    *slack = s;
    return priority;
}

unsigned zox_roam::split_cost(const hmap_tree_node* node) const {
    const hmap_tree_node* base = node->base_neighbour;
    if (!base) return 1;
    if (base->level == node->level) return 2;
    return split_cost(base) + 2;
}

bool zox_roam::diamond_partner(const hmap_tree_node* p, hmap_tree_node** q) const {
    const hmap_tree_node* a = p->left_child;
    const hmap_tree_node* b = p->right_child;
    if (!a || !b || a->left_child || b->left_child) return false;
    // a's left side and b's right side are the two halves of p's base.
    const hmap_tree_node* across_a = a->left_neighbour;
    const hmap_tree_node* across_b = b->right_neighbour;
    if (!across_a || !across_b) {
        *q = nullptr;
        return !across_a && !across_b;
    }
    if (across_a->level != a->level || across_b->level != b->level) return false;
    // Leaves at a's level across p's base are the partner's two children, so
    // they are leaves too.
    hmap_tree_node* partner = across_a->parent;
    if (!partner || partner != across_b->parent || partner == p) return false;
    *q = partner;
    return true;
}

void zox_roam::merge_diamond(hmap_tree_node* p, hmap_tree_node* q) {
    const uint32_t vertex = p->left_child->face.idx[0];
    hmap_tree_node* halves[2] = {p, q};
    for (hmap_tree_node* h : halves) {
        if (!h) continue;
        hmap_tree_node* a = h->left_child;
        hmap_tree_node* b = h->right_child;
        h->right_neighbour = a->base_neighbour;
        relink(a->base_neighbour, a, h);
        h->left_neighbour = b->base_neighbour;
        relink(b->base_neighbour, b, h);
        h->left_child = h->right_child = nullptr;
        *a = hmap_tree_node();
        *b = hmap_tree_node();
        a->left_child = b;
        b->left_child = free_nodes;
        free_nodes = a;
    }
    p->base_neighbour = q;
    if (q) q->base_neighbour = p;
    free_vertices.push_back(vertex);
}

// --- the face list and the draw buffer ---------------------------------------------

bool zox_roam::grow_draw_buffer(size_t faces) {
    if (faces <= index_capacity) return true;
    zox_mesh& mesh = mdata->meshes[0];
    // Six entries per face, as the unit keeps room for outline indices.
    const size_t room = std::max(faces, index_capacity + index_capacity / 2);
    uint32_t* indices = new (std::nothrow) uint32_t[room * 6];
    if (!indices) {
        zox_logger::logger.log_msg("zox_roam::update(): allocate _u32[] for draw buffer failed");
        return false;
    }
    const size_t used = mesh.faces.faces.size() * (cx_mode ? 6 : 3);
    if (mesh.dbuf.indices) std::copy(mesh.dbuf.indices, mesh.dbuf.indices + used, indices);
    delete[] mesh.dbuf.indices;
    mesh.dbuf.indices = indices;
    index_capacity = room;
    return true;
}

void zox_roam::put_face(size_t slot, hmap_tree_node* leaf) {
    zox_mesh& mesh = mdata->meshes[0];
    mesh.faces.faces[slot] = leaf->face;
    face_nodes[slot] = leaf;
    leaf->face_slot = uint32_t(slot);
    const uint32_t* idx = leaf->face.idx;
    // The layout fill_indices gives the unit's current mode.
    if (cx_mode) {
        uint32_t* p = mesh.dbuf.indices + 6 * slot;
        p[0] = idx[0];
        p[1] = idx[1];
        p[2] = idx[1];
        p[3] = idx[2];
        p[4] = idx[2];
        p[5] = idx[0];
    } else {
        uint32_t* p = mesh.dbuf.indices + 3 * slot;
        p[0] = idx[0];
        p[1] = idx[1];
        p[2] = idx[2];
    }
}

bool zox_roam::add_face(hmap_tree_node* leaf) {
    std::vector<zox_face>& faces = mdata->meshes[0].faces.faces;
    if (!grow_draw_buffer(faces.size() + 1)) return false;
    // root_a's half is the side of corner 0 of the diagonal from corner 2 to corner 1.
    const std::vector<zox_vertex>& vs = mdata->meshes[0].frames[0].vertices;
    const zox_point& a = vs[leaf->face.idx[0]].pos;
    const zox_point& b = vs[leaf->face.idx[1]].pos;
    const zox_point& c = vs[leaf->face.idx[2]].pos;
    const float cx = (a.x + b.x + c.x) / 3, cz = (a.z + b.z + c.z) / 3;
    const zox_point& p = vs[2].pos;
    const zox_point& q = vs[1].pos;
    const auto side = [&](float rx, float rz) { return (q.x - p.x) * (rz - p.z) - (q.z - p.z) * (rx - p.x); };
    const bool in_a = side(cx, cz) * side(vs[0].pos.x, vs[0].pos.z) > 0;
    faces.emplace_back();
    face_nodes.push_back(nullptr);
    size_t slot = faces.size() - 1;
    if (in_a) {
        // The first face of root_b's half moves to the end.
        if (slot != faces_a) put_face(slot, face_nodes[faces_a]);
        slot = faces_a++;
    }
    put_face(slot, leaf);
    return true;
}

void zox_roam::remove_face(hmap_tree_node* leaf) {
    std::vector<zox_face>& faces = mdata->meshes[0].faces.faces;
    size_t slot = leaf->face_slot;
    leaf->face_slot = NO_SLOT;
    if (slot < faces_a) {
        // The last face of root_a's half fills the hole, and the last face of
        // all fills the slot it leaves, which is then root_b's first.
        --faces_a;
        if (slot != faces_a) put_face(slot, face_nodes[faces_a]);
        slot = faces_a;
    }
    const size_t last = faces.size() - 1;
    if (slot != last) put_face(slot, face_nodes[last]);
    faces.pop_back();
    face_nodes.pop_back();
}

// --- queues ---------------------------------------------------------------------------

void zox_roam::schedule(hmap_tree_node* node, float slack) {
    if (!(slack < NO_SLACK)) {  // an error of 0 stays 0
        heap_erase<&hmap_tree_node::recheck_slot>(recheck_queue, node, sooner_first());
        return;
    }
    // A little early, so that rounding never lets an error cross unseen.
    // Never due in the update that computed it: an update without motion
    // changes nothing.
    const double at = std::max(view_motion + double(slack) * (1.0 - 1.0 / 1024), std::nextafter(view_motion, INFINITY));
    if (node->recheck_slot == NO_SLOT) {
        heap_push<&hmap_tree_node::recheck_slot>(recheck_queue, due{at, node}, sooner_first());
    } else {
        recheck_queue[node->recheck_slot].at = at;
        sift<&hmap_tree_node::recheck_slot>(recheck_queue, node->recheck_slot, sooner_first());
    }
}

bool zox_roam::queue_leaf(hmap_tree_node* leaf) {
    if (!add_face(leaf)) return false;
    float slack = NO_SLACK;
    leaf->priority = node_priority(leaf, &slack);
    const zox_point& key = mdata->meshes[0].frames[0].vertices[leaf->face.idx[0]].pos;
    heap_push<&hmap_tree_node::queue_slot>(split_queue, queued{leaf->priority, key.x, key.z, leaf}, larger_first());
    schedule(leaf, slack);
    return true;
}

void zox_roam::unqueue(hmap_tree_node* node) {
    if (node->queue_slot != NO_SLOT) {
        if (node->left_child)
            heap_erase<&hmap_tree_node::queue_slot>(merge_queue, node, smaller_first());
        else
            heap_erase<&hmap_tree_node::queue_slot>(split_queue, node, larger_first());
    }
    heap_erase<&hmap_tree_node::recheck_slot>(recheck_queue, node, sooner_first());
}

void zox_roam::refresh_diamond(hmap_tree_node* node) {
    if (!node || !node->left_child) return;
    hmap_tree_node* q = nullptr;
    if (!diamond_partner(node, &q)) {
        // A half queued before may no longer merge; its partner's entry, if
        // any, is dropped when it comes up.
        unqueue(node);
        return;
    }
    const std::vector<zox_vertex>& vs = mdata->meshes[0].frames[0].vertices;
    hmap_tree_node* p = node;
    if (q) {
        // The diamond is queued once, by the half whose apex comes first.
        const zox_point& ap = vs[p->face.idx[0]].pos;
        const zox_point& aq = vs[q->face.idx[0]].pos;
        if (aq.x < ap.x || (aq.x == ap.x && aq.z < ap.z)) std::swap(p, q);
    }
    float slack_p = NO_SLACK, slack_q = NO_SLACK;
    p->halves_priority = node_priority(p, &slack_p);
    if (q) p->halves_priority = std::max(p->halves_priority, node_priority(q, &slack_q));
    // Its leaves are rechecked on their own and bring the diamond along.
    float priority = std::max({p->halves_priority, p->left_child->priority, p->right_child->priority});
    if (q) priority = std::max({priority, q->left_child->priority, q->right_child->priority});
    p->priority = priority;
    if (p->queue_slot == NO_SLOT) {
        const zox_point& key = vs[p->face.idx[0]].pos;
        heap_push<&hmap_tree_node::queue_slot>(merge_queue, queued{priority, key.x, key.z, p}, smaller_first());
    } else {
        merge_queue[p->queue_slot].priority = priority;
        sift<&hmap_tree_node::queue_slot>(merge_queue, p->queue_slot, smaller_first());
    }
    schedule(p, std::min(slack_p, slack_q));
}

void zox_roam::requeue_diamond_of(hmap_tree_node* leaf) {
    hmap_tree_node* p = leaf->parent;
    if (!p) return;
    hmap_tree_node* head = p;
    if (p->queue_slot == NO_SLOT) {
        hmap_tree_node* q = nullptr;
        if (!diamond_partner(p, &q) || !q || q->queue_slot == NO_SLOT) return;
        head = q;
    }
    float priority = std::max({head->halves_priority, head->left_child->priority, head->right_child->priority});
    hmap_tree_node* q = nullptr;
    if (!diamond_partner(head, &q)) return;  // dropped when it comes up
    if (q) priority = std::max({priority, q->left_child->priority, q->right_child->priority});
    head->priority = priority;
    merge_queue[head->queue_slot].priority = priority;
    sift<&hmap_tree_node::queue_slot>(merge_queue, head->queue_slot, smaller_first());
}

void zox_roam::recheck(hmap_tree_node* node) {
    if (node->left_child) {
        refresh_diamond(node);
        return;
    }
    float slack = NO_SLACK;
    node->priority = node_priority(node, &slack);
    split_queue[node->queue_slot].priority = node->priority;
    sift<&hmap_tree_node::queue_slot>(split_queue, node->queue_slot, larger_first());
    schedule(node, slack);
    requeue_diamond_of(node);
}

bool zox_roam::start_view() {
    split_queue.clear();
    merge_queue.clear();
    recheck_queue.clear();
    face_nodes.clear();
    faces_a = 0;
    mdata->meshes[0].faces.faces.clear();
    // Leaves in the order get_faces lists them, root_a's first, then diamonds.
    std::vector<hmap_tree_node*> stack{root_b, root_a}, inner;
    while (!stack.empty()) {
        hmap_tree_node* node = stack.back();
        stack.pop_back();
        node->queue_slot = node->recheck_slot = node->face_slot = NO_SLOT;
        if (node->left_child) {
            inner.push_back(node);
            stack.push_back(node->right_child);
            stack.push_back(node->left_child);
        } else if (!queue_leaf(node)) {
            return false;
        }
    }
    for (hmap_tree_node* node : inner) refresh_diamond(node);
    view_ready = true;
    return true;
}

// --- splits and merges ---------------------------------------------------------------

bool zox_roam::update_split(hmap_tree_node* leaf) {
    pending.clear();
    if (!split_node(leaf, &mdata->meshes[0].frames[0])) return false;
    // Every node split here is the parent of leaves it made; those that were
    // leaves before hand their faces and queue entries over.
    for (hmap_tree_node* made : pending) {
        hmap_tree_node* split = made->parent;
        if (split->face_slot == NO_SLOT) continue;
        remove_face(split);
        heap_erase<&hmap_tree_node::queue_slot>(split_queue, split, larger_first());
        heap_erase<&hmap_tree_node::recheck_slot>(recheck_queue, split, sooner_first());
    }
    for (hmap_tree_node* made : pending)
        if (!made->left_child && made->face_slot == NO_SLOT && !queue_leaf(made)) return false;
    // Siblings come in pairs, and refreshing a diamond again changes nothing.
    for (size_t i = 0; i < pending.size(); ++i) {
        hmap_tree_node* split = pending[i]->parent;
        if (i > 0 && pending[i - 1]->parent == split) continue;
        refresh_diamond(split);
        refresh_diamond(split->parent);
    }
    pending.clear();
    return true;
}

bool zox_roam::update_merge(hmap_tree_node* p, hmap_tree_node* q) {
    hmap_tree_node* halves[2] = {p, q};
    for (hmap_tree_node* h : halves) {
        if (!h) continue;
        unqueue(h);
        for (hmap_tree_node* child : {h->left_child, h->right_child}) {
            remove_face(child);
            unqueue(child);
        }
    }
    merge_diamond(p, q);
    for (hmap_tree_node* h : halves)
        if (h && !queue_leaf(h)) return false;
    // The diamonds above may merge now.
    for (hmap_tree_node* h : halves)
        if (h) refresh_diamond(h->parent);
    return true;
}

// --- per-frame update ---------------------------------------------------------------

bool zox_roam::update(const zox_camera& cam, float pixel_error, int viewport_height, int max_triangles) {
    changes = 0;
    if (!root_a || !root_b || !mdata) {
        zox_logger::logger.log_msg("zox_roam::update(): the terrain is empty");
        return false;
    }
    if (!(pixel_error > 0.0f) || viewport_height < 1 || max_triangles < 2 || !(cam.far_plane > 0.0f) ||
        !(cam.far_half_height > 0.0f)) {
        zox_logger::logger.log_msg(
            "zox_roam::update(): pixel error %g, viewport height %d, budget %d or the camera's "
            "frustum is out of range",
            static_cast<double>(pixel_error), viewport_height, max_triangles);
        return false;
    }
    view_cam = &cam;
    // Pixels per unit of height at unit distance.
    const float scale = 0.5f * viewport_height * cam.far_plane / cam.far_half_height;
    const size_t budget = size_t(max_triangles);
    const zox_frustum& frustum = cam.normal_frustum;
    zox_mesh& mesh = mdata->meshes[0];
    if (!grow_draw_buffer(std::max(budget, mesh.faces.faces.size()))) return false;

    // How far the view moved: the eye, and each side's distance at any terrain
    // point (no farther than view_reach from the origin).
    bool anew = !view_ready || scale != view_scale || pixel_error != view_error ||
                size_t(frustum.count) != view_planes.size();
    if (!anew) {
        double moved = std::sqrt(double((cam.origin - view_eye).dot(cam.origin - view_eye)));
        for (int i = 0; i < frustum.count; ++i) {
            const zox_plane& was = view_planes[size_t(i)];
            const zox_point dn = frustum.planes[i].normal - was.normal;
            moved = std::max(moved, std::sqrt(double(dn.dot(dn))) * view_reach +
                                        std::fabs(double(frustum.planes[i].d - was.d)));
        }
        if (!std::isfinite(moved)) anew = true;
        view_motion += moved;
    }
    view_eye = cam.origin;
    view_scale = scale;
    view_error = pixel_error;
    view_planes.assign(frustum.planes, frustum.planes + frustum.count);
    if (!view_ready) {
        const float x = (hmap_width - 1) * scale_xz, z = (hmap_height - 1) * scale_xz, y = 255 * scale_y;
        view_reach = std::sqrt(x * x + y * y + z * z);
        view_motion = 0;
        if (!start_view()) return false;
    } else if (anew) {
        // Everything is due now.
        for (due& d : recheck_queue) d.at = view_motion;
    }
    while (!recheck_queue.empty() && recheck_queue.front().at <= view_motion) recheck(recheck_queue.front().node);

    // Merges within the error (least first) or while over the budget; splits
    // beyond it (largest first) while they fit; at the budget, a merge of less
    // error than the leaf waiting makes room for it. Swaps are bounded so that a
    // frame always ends.
    std::vector<zox_face>& faces = mesh.faces.faces;
    bool bound = false;
    size_t swaps = 0;
    for (;;) {
        hmap_tree_node* m = nullptr;
        hmap_tree_node* q = nullptr;
        while (!merge_queue.empty()) {
            m = merge_queue.front().node;
            if (diamond_partner(m, &q)) break;
            unqueue(m);
            m = nullptr;
        }
        const float merge_at = m ? merge_queue.front().priority : 0.0f;
        if (m && (merge_at <= pixel_error || faces.size() > budget)) {
            if (faces.size() > budget) bound = true;
            if (!update_merge(m, q)) return false;
            ++changes;
            continue;
        }
        if (split_queue.empty()) break;
        hmap_tree_node* s = split_queue.front().node;
        const float split_at = split_queue.front().priority;
        if (!(split_at > pixel_error)) break;
        if (faces.size() + split_cost(s) <= budget) {
            if (!update_split(s)) return false;
            ++changes;
            continue;
        }
        bound = true;
        if (!m || !(merge_at * SWAP_GAIN < split_at) || swaps >= budget) break;
        ++swaps;
        if (!update_merge(m, q)) return false;
        ++changes;
    }
    mesh.dbuf.count = uint32_t(faces.size() * (cx_mode ? 6 : 3));
    if (bound && !budget_bound) {
        // Errors were kept only against pixel_error; from now on they follow
        // the view closely.
        for (due& d : recheck_queue) d.at = view_motion;
        budget_bound = true;
        while (!recheck_queue.empty() && recheck_queue.front().at <= view_motion) recheck(recheck_queue.front().node);
    }
    budget_bound = bound;
    return true;
}

// --- scale and ground height ---------------------------------------------------------

bool zox_roam::set_scale(float xz, float y) {
    if (!(xz > 0.0f) || !(y > 0.0f) || !std::isfinite(xz) || !std::isfinite(y)) {
        zox_logger::logger.log_msg("zox_roam::set_scale(): spacing %g and height scale %g are not both above 0",
                                   static_cast<double>(xz), static_cast<double>(y));
        return false;
    }
    scale_xz = xz;
    scale_y = y;
    return true;
}

float zox_roam::height_at(float x, float z) const {
    if (!root_a || !root_b || !mdata) return 0.0f;
    const std::vector<zox_vertex>& vs = mdata->meshes[0].frames[0].vertices;
    const float xc = std::min(std::max(x, 0.0f), (hmap_width - 1) * scale_xz);
    const float zc = std::min(std::max(z, 0.0f), (hmap_height - 1) * scale_xz);
    // Which side of the line p -> q the point r lies on, by sign.
    const auto side = [](const zox_point& p, const zox_point& q, float rx, float rz) {
        return (q.x - p.x) * (rz - p.z) - (q.z - p.z) * (rx - p.x);
    };
    const auto same_side = [&](const zox_point& p, const zox_point& q, const zox_point& r) {
        return side(p, q, xc, zc) * side(p, q, r.x, r.z) >= 0;
    };
    // root_a holds corner 0's side of the diagonal from corner 2 to corner 1.
    const hmap_tree_node* node = same_side(vs[2].pos, vs[1].pos, vs[0].pos) ? root_a : root_b;
    while (node->left_child) {
        // The children part the node along apex -> new vertex: the left child
        // holds the right vertex's side.
        const zox_point& apex = vs[node->face.idx[0]].pos;
        const zox_point& mid = vs[node->left_child->face.idx[0]].pos;
        const zox_point& right = vs[node->face.idx[2]].pos;
        node = same_side(apex, mid, right) ? node->left_child : node->right_child;
    }
    const zox_point& a = vs[node->face.idx[0]].pos;
    const zox_point& b = vs[node->face.idx[1]].pos;
    const zox_point& c = vs[node->face.idx[2]].pos;
    const float det = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
    if (det == 0.0f) return a.y;
    const float wa = ((b.z - c.z) * (xc - c.x) + (c.x - b.x) * (zc - c.z)) / det;
    const float wb = ((c.z - a.z) * (xc - c.x) + (a.x - c.x) * (zc - c.z)) / det;
    return wa * a.y + wb * b.y + (1.0f - wa - wb) * c.y;
}
