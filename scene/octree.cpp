// The octree: culls the faces of a static scene of references against the
// camera's frustum by refilling their meshes' draw buffers.
#include <zox/scene.h>

#include "units/unit_access.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

// Appends a face to a mesh's draw buffer from `used` on and returns the new
// fill: its triangle, or its three edges for a unit in outline mode (the
// buffers have room for six indices per face).
inline uint32_t queue_face(uint32_t* out, uint32_t used, uint32_t a, uint32_t b, uint32_t c, bool outline) {
    if (outline) {
        out[used] = a, out[used + 1] = b, out[used + 2] = b;
        out[used + 3] = c, out[used + 4] = c, out[used + 5] = a;
        return used + 6;
    }
    out[used] = a, out[used + 1] = b, out[used + 2] = c;
    return used + 3;
}

}  // namespace

const int zox_octree::FACES_FOR_SPLIT;
const int zox_octree::MAX_LEAF_SIZE;
const unsigned zox_octree::MAX_DEPTH;
const unsigned zox_octree::MAX_ENTRIES_PER_FACE;
const unsigned zox_octree::SPLIT_SHARE_NUM;
const unsigned zox_octree::SPLIT_SHARE_DEN;
const uint32_t zox_octree::MESH_MARK;
const uint32_t zox_octree::SOLE_FACE;

zox_mdata* zox_octree::model_of(const zox_unitref* r) {
    zox_unit* u = r ? r->get_unit(0) : nullptr;
    return u ? zox_unit_access::model(*u) : nullptr;
}

zox_octree::zox_octree() : root(nullptr), inner_count(0), leaf_count(0), face_count(0), max_depth(0), entry_budget(0) {}

zox_octree::~zox_octree() { octree_release(); }

bool zox_octree::add_unitref(zox_unitref* r) {
    if (!r) return false;
    if (r->has_lod()) {
        zox_logger::logger.log_msg("add_unitref(): can't add to octree for LOD units");
        return false;
    }
    try {
        unitrefs.push_back(r);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (unitrefs.size() < 2) return true;

    // Carry r's model from its own frame through the parent space into the
    // frame of the first reference, and give r that frame.
    zox_coordsys f1, f2;
    unitrefs[0]->get_csys(f1);
    r->get_csys(f2);
    const zox_matrix3 r1 = f1.get_matrix3();
    const zox_matrix3 r2t = f2.get_reverse3();
    const zox_point shift = f2.origin - f1.origin;
    zox_unit* unit = r->get_unit(0);
    zox_mdata* model = model_of(r);
    if (model) {
        for (zox_mesh& mesh : model->meshes) {
            if (mesh.frames.empty()) continue;
            for (zox_vertex& v : mesh.frames[0].vertices) {
                v.pos = r1 * (r2t * v.pos + shift);
                v.normal = r1 * (r2t * v.normal);
                v.tangent = r1 * (r2t * v.tangent);
                v.binormal = r1 * (r2t * v.binormal);
            }
        }
    }
    r->set_csys(f1);
    if (model) zox_unit_access::bounding_box(*unit);
    return true;
}

void zox_octree::find_bounding_box(zox_point& center, float& half_size) {
    // Start from the first vertex rather than from +-65535, so that a scene far
    // from the origin is still wholly inside the root.
    const float inf = std::numeric_limits<float>::infinity();
    zox_point lo(inf, inf, inf), hi(-inf, -inf, -inf);
    for (zox_unitref* r : unitrefs) {
        zox_mdata* model = model_of(r);
        if (!model) continue;
        for (const zox_mesh& mesh : model->meshes) {
            if (mesh.frames.empty()) continue;
            for (const zox_vertex& v : mesh.frames[0].vertices) {
                for (unsigned k = 0; k < 3; ++k) {
                    if (v.pos[k] < lo[k]) lo[k] = v.pos[k];
                    if (v.pos[k] > hi[k]) hi[k] = v.pos[k];
                }
            }
        }
    }
    if (lo.x > hi.x) {  // no vertex at all
        lo = zox_point(65535, 65535, 65535);
        hi = zox_point(-65535, -65535, -65535);
    }
    center = (lo + hi) * 0.5f;
    float extent = hi.x - lo.x;
    if (hi.y - lo.y > extent) extent = hi.y - lo.y;
    if (hi.z - lo.z > extent) extent = hi.z - lo.z;
    half_size = extent * 0.5f;
}

zox_octree_node* zox_octree::init_new_node(const zox_point& center, float half_size, unsigned char depth) {
    zox_octree_node* node = new (std::nothrow) zox_octree_node();
    if (!node) {
        zox_logger::logger.log_msg("octree_create(): can't allocate octree node");
        return nullptr;
    }
    node->center = center;
    node->half_size = half_size;
    node->depth = depth;
    if (depth > max_depth) max_depth = depth;
    ++leaf_count;
    return node;
}

bool zox_octree::octree_create() {
    octree_release();
    zox_point center;
    float half_size;
    find_bounding_box(center, half_size);
    root = init_new_node(center, half_size, 0);
    if (!root) return false;
    bool ok = true;
    try {
        // Every face into the root, then the tree split from the top down, so
        // that no face is ever inserted into a deep tree.
        for (zox_unitref* r : unitrefs) {
            zox_mdata* model = model_of(r);
            if (!model) continue;
            for (zox_mesh& mesh : model->meshes) {
                // A mesh that was never prepared has no draw buffer to fill, and
                // a face must name vertices of its mesh.
                if (mesh.frames.empty() || !mesh.dbuf.indices) continue;
                const size_t nv = mesh.frames[0].vertices.size();
                for (zox_face& face : mesh.faces.faces) {
                    if (face.mesh != &mesh || face.idx[0] >= nv || face.idx[1] >= nv || face.idx[2] >= nv) continue;
                    root->faces.push_back(&face);
                }
            }
        }
        face_count = int(root->faces.size());
        entry_budget = size_t(MAX_ENTRIES_PER_FACE) * (root->faces.size() + 1);
        ok = octree_split_node(root, 1);
    } catch (const std::bad_alloc&) {
        zox_logger::logger.log_msg("octree_create(): can't allocate octree node");
        ok = false;
    }
    if (ok) ok = build_draw_plan();
    // A tree cut short holds faces in some places and not others: none at all
    // is what a draw can be trusted with.
    if (!ok) octree_release();
    return ok;
}

bool zox_octree::octree_recursive_create(zox_octree_node* node, zox_face* face, unsigned char depth) {
    if (!node->leaf) return add_to_child(node, face, depth + 1);
    node->faces.push_back(face);
    ++face_count;
    return octree_split_node(node, depth + 1);
}

bool zox_octree::octree_split_node(zox_octree_node* node, unsigned char depth) {
    const size_t n = node->faces.size();
    const bool crowded = n > size_t(FACES_FOR_SPLIT);
    if (node->depth >= MAX_DEPTH || !(node->half_size > float(MAX_LEAF_SIZE) || crowded)) return true;

    // Where each face would go, before anything is made.
    std::vector<zox_face*> parts[8];
    for (zox_face* face : node->faces) {
        int reached[8];
        const int k = children_reached(node, face, reached);
        for (int j = 0; j < k; ++j) parts[reached[j]].push_back(face);
    }
    size_t entries = 0, largest = 0;
    for (const std::vector<zox_face*>& p : parts) {
        entries += p.size();
        largest = std::max(largest, p.size());
    }
    // A crowded leaf whose faces would nearly all go to one child again (faces
    // that overlap in a plane, share an edge or meet in a point) gains nothing
    // from the split, and splitting on would multiply its entries level after
    // level. Neither may the tree's entries pass the budget.
    if (crowded && largest * SPLIT_SHARE_DEN > n * SPLIT_SHARE_NUM) return true;
    if (size_t(face_count) - n + entries > entry_budget) return true;

    const float h = node->half_size * 0.5f;
    for (int i = 0; i < 8; ++i) {
        if (parts[i].empty()) continue;
        zox_octree_node* child = init_new_node(get_new_center(i, node->center, node->half_size), h, depth);
        if (!child) return false;
        node->children[i] = child;
        child->faces.swap(parts[i]);
    }
    node->leaf = 0;
    --leaf_count;
    ++inner_count;
    face_count += int(entries) - int(n);
    std::vector<zox_face*>().swap(node->faces);
    for (zox_octree_node* child : node->children)
        if (child && !octree_split_node(child, static_cast<unsigned char>(depth + 1))) return false;
    return true;
}

int zox_octree::children_reached(const zox_octree_node* node, const zox_face* face, int reached[8]) const {
    const std::vector<zox_vertex>& v = face->mesh->frames[0].vertices;
    const zox_point* const corners[3] = {&v[face->idx[0]].pos, &v[face->idx[1]].pos, &v[face->idx[2]].pos};
    const zox_plane plane(*corners[0], *corners[1], *corners[2]);
    const float h = node->half_size * 0.5f;
    int k = 0;
    for (int i = 0; i < 8; ++i)
        if (octree_in_cube(corners, &plane, get_new_center(i, node->center, node->half_size), h)) reached[k++] = i;
    if (k) return k;

    // A face that reaches no child lies in a plane between children or in the
    // node's own surface (a floor at the lowest point of the scene), or is
    // degenerate. It goes to the child that holds its centroid, the upper one
    // on a tie, so that no face drops out of the tree.
    int i = 0;
    for (unsigned c = 0; c < 3; ++c) {
        const float centroid = ((*corners[0])[c] + (*corners[1])[c] + (*corners[2])[c]) / 3;
        if (centroid >= node->center[c]) i |= 4 >> c;
    }
    reached[0] = i;
    return 1;
}

bool zox_octree::add_to_child(zox_octree_node* node, zox_face* face, unsigned char depth) {
    int reached[8];
    const int k = children_reached(node, face, reached);
    const float h = node->half_size * 0.5f;
    for (int j = 0; j < k; ++j) {
        const int i = reached[j];
        if (!node->children[i] &&
            !(node->children[i] = init_new_node(get_new_center(i, node->center, node->half_size), h, depth)))
            return false;
        if (!octree_recursive_create(node->children[i], face, depth)) return false;
    }
    return true;
}

bool zox_octree::octree_in_cube(const zox_point* const points[3], const zox_plane* plane, const zox_point& center,
                                float half_size) const {
    const zox_point& a = *points[0];
    const zox_point& b = *points[1];
    const zox_point& c = *points[2];
    // Wholly on or beyond one face of the cube (touching counts as outside).
    for (unsigned k = 0; k < 3; ++k) {
        const float hi = center[k] + half_size, lo = center[k] - half_size;
        if (a[k] >= hi && b[k] >= hi && c[k] >= hi) return false;
        if (a[k] <= lo && b[k] <= lo && c[k] <= lo) return false;
    }
    // The plane passes through the cube when the ends of a main diagonal lie on
    // different sides of it.
    static const float diagonals[4][3] = {{1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {1, -1, -1}};
    for (const float* s : diagonals) {
        const zox_point e(s[0] * half_size, s[1] * half_size, s[2] * half_size);
        const bool p = plane->dist(center + e) > 0;
        const bool q = plane->dist(center - e) > 0;
        if (p != q) return true;
    }
    return false;
}

void zox_octree::octree_recursive_release(zox_octree_node* node) {
    if (!node) return;
    for (zox_octree_node*& child : node->children) {
        octree_recursive_release(child);
        child = nullptr;
    }
    delete node;
}

void zox_octree::octree_release() {
    octree_recursive_release(root);
    root = nullptr;
    clear_draw_plan();
    // The counts describe the tree that exists; max_depth is kept.
    inner_count = 0;
    leaf_count = 0;
    face_count = 0;
}

unsigned int zox_octree::octree_draw(bool, zox_camera* camera, unsigned int frame) {
    if (unitrefs.empty()) return 0;
    for (zox_unitref* r : unitrefs) {
        zox_mdata* model = model_of(r);
        if (!model) continue;
        for (zox_mesh& mesh : model->meshes) mesh.dbuf.count = 0;
    }
    if (!root || !camera) return 0;

    // Carry the camera into the tree's frame for the search.
    zox_coordsys f1;
    unitrefs[0]->get_csys(f1);
    const zox_matrix3 r1 = f1.get_matrix3();
    const zox_point o = camera->origin, x = camera->x_axis, y = camera->y_axis, z = camera->z_axis;
    camera->origin = r1 * (o - f1.origin);
    camera->x_axis = r1 * x;
    camera->y_axis = r1 * y;
    camera->z_axis = r1 * z;
    camera->update_vectors();
    camera->calculate_normal_frustum();
    const zox_frustum& frustum = camera->normal_frustum;

    // The walk of octree_draw_recursive over the flat nodes: a node out of view
    // and a node wholly in view are both passed over with their subtrees, the
    // latter after its whole run of entries is queued.
    for (draw_mesh& m : draw_meshes) {
        m.out = m.mesh->dbuf.indices;
        m.used = m.mesh->dbuf.count;
        m.outline = m.mesh->unit && m.mesh->unit->outline_mode();
    }
    unsigned int n = 0;
    const draw_node* nodes = draw_nodes.data();
    const uint32_t count = uint32_t(draw_nodes.size());
    for (uint32_t i = 0; i < count;) {
        const draw_node& node = nodes[i];
        const zox_side side = frustum.is_sphere_in_frustum(node.center, node.radius);
        if (side == SIDE_IN || (side == SIDE_INTERSECT && node.leaf)) {
            n += draw_entries_in(node.first, node.end, frame);
            i = node.next;
        } else if (side == SIDE_INTERSECT) {
            ++i;
        } else {
            i = node.next;
        }
    }
    for (draw_mesh& m : draw_meshes) m.mesh->dbuf.count = m.used;

    camera->origin = o;
    camera->x_axis = x;
    camera->y_axis = y;
    camera->z_axis = z;
    return n;
}

unsigned int zox_octree::octree_draw_recursive(zox_octree_node* node, const zox_frustum* frustum, unsigned int frame,
                                               bool test) {
    if (test) {
        const zox_side side = frustum->is_sphere_in_frustum(node->center, node->half_size * 1.732f);
        if (side == SIDE_IN)
            test = false;  // everything below is inside too
        else if (side != SIDE_INTERSECT)
            return 0;
    }
    if (node->leaf) return octree_draw_leaf(node, frustum, frame);
    unsigned int n = 0;
    for (zox_octree_node* child : node->children)
        if (child) n += octree_draw_recursive(child, frustum, frame, test);
    return n;
}

unsigned int zox_octree::octree_draw_leaf(zox_octree_node* node, const zox_frustum*, unsigned int frame) {
    // The faces of a leaf are scattered over their meshes' face arrays: fetch a
    // few ahead, and keep the draw buffer being filled in registers while the
    // faces come from the same mesh.
    const size_t count = node->faces.size();
    zox_face* const* faces = node->faces.data();
    const size_t ahead = 16;
    zox_mesh* mesh = nullptr;
    uint32_t* out = nullptr;
    uint32_t used = 0;
    bool outline = false;
    unsigned int n = 0;
    for (size_t i = 0; i < count; ++i) {
#if defined(__GNUC__)
        if (i + ahead < count) __builtin_prefetch(faces[i + ahead], 1);
#endif
        zox_face* face = faces[i];
        if (face->stamp >= frame) continue;  // already queued this frame
        face->stamp = frame;
        if (face->mesh != mesh) {
            if (mesh) mesh->dbuf.count = used;
            mesh = face->mesh;
            out = mesh->dbuf.indices;
            used = mesh->dbuf.count;
            outline = mesh->unit && mesh->unit->outline_mode();
        }
        used = queue_face(out, used, face->idx[0], face->idx[1], face->idx[2], outline);
        ++n;
    }
    if (mesh) mesh->dbuf.count = used;
    return n;
}

zox_point zox_octree::get_new_center(int i, const zox_point& c, float h) const {
    const float q = h * 0.5f;
    return zox_point(c.x + (i & 4 ? q : -q), c.y + (i & 2 ? q : -q), c.z + (i & 1 ? q : -q));
}

void zox_octree::clear_draw_plan() {
    std::vector<draw_node>().swap(draw_nodes);
    std::vector<draw_entry>().swap(draw_entries);
    std::vector<draw_mesh>().swap(draw_meshes);
    std::vector<uint32_t>().swap(face_stamps);
    std::vector<uint32_t>().swap(leaf_stamps);
}

namespace {

// A face's tag while the plan is laid out: SOLE_FACE, or UNNAMED until its
// first entry gives a shared face its stamp slot.
const uint32_t UNNAMED = 0xfffffffdu;

}  // namespace

bool zox_octree::build_draw_plan() {
    clear_draw_plan();
    if (!root) return true;
    try {
        // The faces numbered mesh by mesh: a mesh's slot and first number.
        std::unordered_map<const zox_mesh*, std::pair<uint32_t, size_t>> mesh_at;
        size_t total = 0;
        for (zox_unitref* r : unitrefs) {
            zox_mdata* model = model_of(r);
            if (!model) continue;
            for (zox_mesh& mesh : model->meshes)
                if (mesh_at.emplace(&mesh, std::make_pair(uint32_t(draw_meshes.size()), total)).second) {
                    draw_meshes.push_back({&mesh, nullptr, 0, false});
                    total += mesh.faces.faces.size();
                }
        }
        const zox_mesh* last = nullptr;
        std::pair<uint32_t, size_t> last_at;
        auto locate = [&](const zox_face* face) {  // mesh slot, face number
            if (face->mesh != last) last_at = mesh_at.at(last = face->mesh);
            return std::make_pair(last_at.first, last_at.second + size_t(face - last->faces.faces.data()));
        };

        // Depth first, children in index order, with an explicit stack of
        // (node, its draw node, next child to visit).
        struct step {
            const zox_octree_node* node;
            uint32_t at;
            int child;
        };
        std::vector<step> stack;
        auto walk = [&](const std::function<void(const zox_octree_node*)>& enter,
                        const std::function<void(const zox_octree_node*, uint32_t)>& leave) {
            stack.push_back({root, 0, 0});
            enter(root);
            while (!stack.empty()) {
                step& top = stack.back();
                const zox_octree_node* child = nullptr;
                while (!top.node->leaf && top.child < 8 && !(child = top.node->children[top.child++])) {}
                if (child) {
                    stack.push_back({child, uint32_t(draw_nodes.size()), 0});
                    enter(child);
                    continue;
                }
                leave(top.node, top.at);
                stack.pop_back();
            }
        };

        // How many leaves hold each face.
        std::vector<uint32_t> tag(total, 0);
        walk(
            [&](const zox_octree_node* node) {
                for (const zox_face* face : node->faces) ++tag[locate(face).second];
            },
            [](const zox_octree_node*, uint32_t) {});
        for (uint32_t& t : tag) t = t == 1 ? SOLE_FACE : UNNAMED;

        draw_entries.reserve(size_t(face_count) + size_t(leaf_count));
        draw_nodes.reserve(size_t(leaf_count) + size_t(inner_count));
        std::vector<std::pair<uint32_t, const zox_face*>> leaf;  // mesh slot, face
        uint32_t shared = 0, leaves = 0;
        walk(
            [&](const zox_octree_node* node) {
                draw_node d;
                d.center = node->center;
                d.radius = node->half_size * 1.732f;
                d.first = uint32_t(draw_entries.size());
                d.end = d.next = 0;
                d.leaf = node->leaf ? 1 : 0;
                draw_nodes.push_back(d);
                if (!node->leaf) return;
                leaf.clear();
                for (const zox_face* face : node->faces) leaf.push_back({locate(face).first, face});
                std::stable_sort(leaf.begin(), leaf.end(),
                                 [](const std::pair<uint32_t, const zox_face*>& a,
                                    const std::pair<uint32_t, const zox_face*>& b) { return a.first < b.first; });
                const uint32_t me = leaves++;
                uint32_t mesh = MESH_MARK;
                for (const std::pair<uint32_t, const zox_face*>& e : leaf) {
                    if (e.first != mesh) {
                        draw_entries.push_back({{e.first, me, mesh == MESH_MARK ? 1u : 0u}, MESH_MARK});
                        mesh = e.first;
                    }
                    uint32_t& t = tag[locate(e.second).second];
                    if (t == UNNAMED) t = shared++;
                    const zox_face& f = *e.second;
                    draw_entries.push_back({{f.idx[0], f.idx[1], f.idx[2]}, t});
                }
            },
            [&](const zox_octree_node*, uint32_t at) {
                draw_nodes[at].end = uint32_t(draw_entries.size());
                draw_nodes[at].next = uint32_t(draw_nodes.size());
            });
        // The layout counts in 32 bits.
        if (draw_entries.size() > std::numeric_limits<uint32_t>::max() || shared >= UNNAMED) throw std::bad_alloc();
        face_stamps.assign(shared, 0);
        leaf_stamps.assign(leaves, 0);
    } catch (const std::bad_alloc&) {
        zox_logger::logger.log_msg("octree_create(): can't allocate octree node");
        clear_draw_plan();
        return false;
    }
    return true;
}

unsigned int zox_octree::draw_entries_in(uint32_t first, uint32_t end, unsigned int frame) {
    // Every run starts at a leaf, so with a mark.
    const draw_entry* e = draw_entries.data() + first;
    const draw_entry* const stop = draw_entries.data() + end;
    uint32_t* const stamps = face_stamps.data();
    draw_mesh* mesh = nullptr;
    uint32_t* out = nullptr;
    uint32_t used = 0;
    bool outline = false, sole = false;
    unsigned int n = 0;
    for (; e < stop; ++e) {
        const uint32_t tag = e->tag;
        if (tag == MESH_MARK) {
            if (mesh) mesh->used = used;
            mesh = &draw_meshes[e->idx[0]];
            out = mesh->out;
            used = mesh->used;
            outline = mesh->outline;
            if (e->idx[2]) {  // a new leaf
                uint32_t& s = leaf_stamps[e->idx[1]];
                sole = s < frame;
                if (sole) s = frame;
            }
            continue;
        }
        if (tag == SOLE_FACE) {
            if (!sole) continue;  // its leaf was queued this frame already
        } else {
            if (stamps[tag] >= frame) continue;  // already queued this frame
            stamps[tag] = frame;
        }
        used = queue_face(out, used, e->idx[0], e->idx[1], e->idx[2], outline);
        ++n;
    }
    if (mesh) mesh->used = used;
    return n;
}
