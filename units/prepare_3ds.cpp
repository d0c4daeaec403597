// What a unit does with the records of a 3DS file before the preparation every
// model gets: places each object as frame 0 of its keyframer nodes (an object
// that two nodes name is drawn twice), then splits each mesh into one mesh per
// material, and its vertices where smoothing groups part the faces around them.
#include "units/prepare_3ds.h"

#include <zox/chunks_3ds.h>

#include "units/face_basis.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

using namespace zox_units;

namespace {

// ---------------------------------------------------------------------------
// Placement. An affine map p -> m p + t in double precision, m row-major.
struct affine {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};

    affine operator*(const affine& b) const {
        affine r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
            r.t[i] = m[i][0] * b.t[0] + m[i][1] * b.t[1] + m[i][2] * b.t[2] + t[i];
        }
        return r;
    }
    zox_point apply(const zox_point& p) const {
        double out[3];
        for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p.x + m[i][1] * p.y + m[i][2] * p.z + t[i];
        return zox_point(float(out[0]), float(out[1]), float(out[2]));
    }
    double det() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    // False when the map flattens space, or nearly (its volume is tiny next to
    // what its columns would span at right angles), or holds no number.
    bool inverse(affine& out) const {
        const double d = det();
        double span = 1;
        for (int j = 0; j < 3; ++j) span *= std::sqrt(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
        if (!std::isfinite(d) || !std::isfinite(span) || !(std::fabs(d) > 1e-9 * span)) return false;
        const double k = 1.0 / d;
        out.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
        out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
        out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
        out.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
        out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
        out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
        out.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
        out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
        out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
        for (int i = 0; i < 3; ++i) out.t[i] = -(out.m[i][0] * t[0] + out.m[i][1] * t[1] + out.m[i][2] * t[2]);
        return true;
    }
};

affine translation(const zox_point& p) {
    affine a;
    a.t[0] = p.x, a.t[1] = p.y, a.t[2] = p.z;
    return a;
}

// A 3DS rotation key turns by its angle clockwise about its axis, as seen
// looking down the axis: the right-handed rotation by -angle.
affine rotation(float angle, const zox_point& axis) {
    affine a;
    const double l = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (!(l > 1e-8) || !std::isfinite(angle)) return a;
    const double x = axis.x / l, y = axis.y / l, z = axis.z / l;
    const double c = std::cos(-double(angle)), s = std::sin(-double(angle)), k = 1 - c;
    a.m[0][0] = c + x * x * k, a.m[0][1] = x * y * k - z * s, a.m[0][2] = x * z * k + y * s;
    a.m[1][0] = y * x * k + z * s, a.m[1][1] = c + y * y * k, a.m[1][2] = y * z * k - x * s;
    a.m[2][0] = z * x * k - y * s, a.m[2][1] = z * y * k + x * s, a.m[2][2] = c + z * z * k;
    return a;
}

affine scaling(const zox_point& s) {
    affine a;
    a.m[0][0] = s.x, a.m[1][1] = s.y, a.m[2][2] = s.z;
    return a;
}

// The node's own transform at frame 0: an object turns and scales about its
// origin and moves to its position; the other kinds only move.
affine local_of(const zox_node& n) {
    if (n.kind == zox_3ds::OBJECT_NODE) return translation(n.position) * rotation(n.angle, n.axis) * scaling(n.scale);
    if (n.kind == zox_3ds::AMBIENT_NODE) return affine();  // the ambient light has no place
    return translation(n.position);
}

// World transforms of all nodes: parent's times the node's own. A parent is
// found by its id; an unknown parent, or one that would close a loop, makes the
// node a root.
std::vector<affine> world_transforms(const std::vector<zox_node>& nodes) {
    const size_t n = nodes.size();
    std::unordered_map<int32_t, size_t> by_id;  // the first node of each id
    for (size_t i = 0; i < n; ++i) by_id.emplace(nodes[i].id, i);
    std::vector<size_t> parent(n, n);
    for (size_t i = 0; i < n; ++i) {
        const auto found = nodes[i].parent < 0 ? by_id.end() : by_id.find(nodes[i].parent);
        if (found != by_id.end() && found->second != i) parent[i] = found->second;
    }
    std::vector<affine> world(n);
    std::vector<uint8_t> state(n, 0);  // 0 to do, 1 on the path being followed, 2 done
    std::vector<size_t> path;
    for (size_t i = 0; i < n; ++i) {
        // Follow parents up to a finished node, a root or a loop, then finish
        // the path from the top down.
        for (size_t k = i; k < n && state[k] == 0; k = parent[k]) {
            state[k] = 1;
            path.push_back(k);
        }
        while (!path.empty()) {
            const size_t k = path.back();
            path.pop_back();
            const size_t p = parent[k];
            const bool above = p < n && state[p] == 2;
            world[k] = above ? world[p] * local_of(nodes[k]) : local_of(nodes[k]);
            state[k] = 2;
        }
    }
    return world;
}

// Moves a mesh's vertices by `a`, turning its faces round when `a` mirrors, so
// that their front stays outside.
void transform_mesh(zox_mesh& mesh, const affine& a) {
    if (mesh.frames.empty()) return;
    for (zox_vertex& v : mesh.frames[0].vertices) v.pos = a.apply(v.pos);
    if (a.det() < 0)
        for (zox_face& f : mesh.faces.faces) std::swap(f.idx[1], f.idx[2]);
}

}  // namespace

namespace zox_units {

size_t place_by_nodes(zox_mdata& model, size_t budget) {
    if (model.nodes.empty() || model.meshes.empty()) return model.meshes.empty() ? 0 : 1;
    size_t first_copies = 1;
    const std::vector<affine> world = world_transforms(model.nodes);
    // The object nodes of each object, in file order.
    std::unordered_map<std::string, std::vector<size_t>> nodes_of;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const zox_node& n = model.nodes[i];
        if (n.kind == zox_3ds::OBJECT_NODE && n.name != "$$$DUMMY") nodes_of[n.name].push_back(i);
    }
    size_t added = 0, dropped = 0;  // faces of the copies, copies past the budget
    std::vector<zox_mesh> placed;
    placed.reserve(model.meshes.size());
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        zox_mesh& mesh = model.meshes[m];
        // The mesh's vertices are stored in world coordinates at the time of
        // writing; its local frame takes them back into the object's own space,
        // where the node's pivot and frame-0 transform apply.
        affine frame;
        for (int i = 0; i < 3; ++i) {
            frame.m[i][0] = mesh.local_frame[0][unsigned(i)];
            frame.m[i][1] = mesh.local_frame[1][unsigned(i)];
            frame.m[i][2] = mesh.local_frame[2][unsigned(i)];
            frame.t[i] = mesh.local_frame[3][unsigned(i)];
        }
        affine to_local;
        const auto named = nodes_of.find(mesh.name);
        if (named == nodes_of.end() || !frame.inverse(to_local)) {
            placed.push_back(std::move(mesh));
            continue;
        }
        const std::vector<size_t>& nodes = named->second;
        auto place = [&](size_t k) { return world[nodes[k]] * translation(-model.nodes[nodes[k]].pivot) * to_local; };
        size_t copies = 0;
        const size_t faces = std::max<size_t>(mesh.faces.faces.size(), 1);
        for (size_t k = 1; k < nodes.size(); ++k) {
            if (added + faces > budget) {
                dropped += nodes.size() - k;
                break;
            }
            added += faces;
            placed.push_back(mesh);
            transform_mesh(placed.back(), place(k));
            ++copies;
        }
        if (m == 0) first_copies = 1 + copies;
        transform_mesh(mesh, place(0));
        placed.insert(placed.end() - std::ptrdiff_t(copies), std::move(mesh));
    }
    model.meshes.swap(placed);
    if (dropped)
        zox_logger::logger.log_msg("load_3ds(): %zu instances past the budget of %zu faces are not drawn", dropped,
                                   budget);
    return first_copies;
}

}  // namespace zox_units

namespace {

// ---------------------------------------------------------------------------
// Splitting by material and smoothing group.

// The material each face is drawn with: its own, or the default material
// (appended to the model once, when a face needs it).
class material_choice {
public:
    explicit material_choice(zox_mdata& model) : model_(model), count_(model.materials.size()) {}
    int32_t of(int32_t mtl) {
        if (mtl >= 0 && size_t(mtl) < count_) return mtl;
        if (default_ < 0) {
            default_ = int32_t(model_.materials.size());
            model_.materials.push_back(zox_material::DEFAULT_MTL);
        }
        return default_;
    }

private:
    zox_mdata& model_;
    size_t count_;
    int32_t default_ = -1;
};

// One corner of a face at a vertex, with what decides which copy of the vertex
// it uses: its face's material, and its smoothing key (the face's mask; a face
// with mask 0 is flat and keys by itself).
struct corner {
    uint32_t face;
    int32_t mtl;
    uint64_t key;
    bool operator<(const corner& b) const {
        return mtl != b.mtl ? mtl < b.mtl : key != b.key ? key < b.key : face < b.face;
    }
};

// Sums of face terms, in double precision: a copy's share is a difference of
// two of them.
struct term_sum {
    double v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    void add(const face_terms& t) {
        const zox_point* p[3] = {&t.n, &t.t, &t.b};
        for (int i = 0; i < 3; ++i) {
            v[3 * i] += p[i]->x;
            v[3 * i + 1] += p[i]->y;
            v[3 * i + 2] += p[i]->z;
        }
    }
    void add(const term_sum& s, double k = 1) {
        for (int i = 0; i < 9; ++i) v[i] += k * s.v[i];
    }
    // Adds the sum to a vertex's normal, tangent and binormal.
    void add_to(zox_vertex& x) const {
        zox_point* p[3] = {&x.normal, &x.tangent, &x.binormal};
        for (int i = 0; i < 3; ++i) *p[i] += zox_point(float(v[3 * i]), float(v[3 * i + 1]), float(v[3 * i + 2]));
    }
};

// Above this many distinct smoothing masks at one vertex, a face there smooths
// only with the faces of its own mask: finding, for every mask, the faces that
// share a bit with it costs the square of their number.
const size_t MAX_MASKS_AT_A_VERTEX = 64;

// Splits one mesh into one mesh per material, appended to `out` in the order the
// materials first appear in its faces. Each corner's vertex becomes a copy per
// distinct (material, smoothing key); a copy starts with the normal, tangent and
// binormal terms of the faces it averages but does not share (faces of another
// material or another copy), so that the tangent-space pass, adding the faces
// that do share it, ends with the sum over exactly the faces that smooth there:
// without smoothing groups every face at the vertex, with them the faces that
// share a bit with the corner's face (a face with mask 0 is flat).
void split_mesh(const zox_mesh& mesh, bool smoothing, const std::vector<int32_t>& face_mtl, size_t materials,
                std::vector<zox_mesh>& out) {
    const std::vector<zox_vertex>& v = mesh.frames[0].vertices;
    const std::vector<zox_face>& faces = mesh.faces.faces;
    const size_t nv = v.size(), nf = faces.size();

    std::vector<face_terms> terms(nf);
    for (size_t f = 0; f < nf; ++f)
        terms[f] = face_contribution(v[faces[f].idx[0]], v[faces[f].idx[1]], v[faces[f].idx[2]]);

    // The corners at each vertex, as runs of one array.
    std::vector<uint32_t> first(nv + 1, 0);
    for (const zox_face& f : faces)
        for (uint32_t k : f.idx) ++first[k + 1];
    for (size_t i = 0; i < nv; ++i) first[i + 1] += first[i];
    std::vector<corner> at(first[nv]);
    std::vector<uint32_t> corner_of(nf * 3);  // slot in `at` of each face corner
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t f = 0; f < nf; ++f)
            for (int c = 0; c < 3; ++c) {
                const uint32_t k = faces[f].idx[c];
                const uint32_t mask = faces[f].smoothing;
                const uint64_t key = !smoothing ? 0 : mask ? mask : (uint64_t(1) << 32) | f;
                corner_of[3 * f + unsigned(c)] = fill[k];
                at[fill[k]++] = {f, face_mtl[f], key};
            }
    }

    // Output meshes in the order their materials first appear.
    std::vector<int32_t> slot_of(materials, -1);  // index in out of each material's mesh
    auto slot = [&](int32_t mtl) -> zox_mesh& {
        int32_t& s = slot_of[size_t(mtl)];
        if (s >= 0) return out[size_t(s)];
        s = int32_t(out.size());
        out.emplace_back();
        zox_mesh& m = out.back();
        m.frames.resize(1);
        m.mtl = mtl;
        m.name = mesh.name;
        std::copy(mesh.local_frame, mesh.local_frame + 4, m.local_frame);
        m.smoothing_groups = mesh.smoothing_groups;
        return m;
    };
    for (uint32_t f = 0; f < nf; ++f) slot(face_mtl[f]);

    // new_index[slot in at]: the corner's vertex in its material's mesh.
    std::vector<uint32_t> new_index(at.size());
    std::vector<uint32_t> order;
    std::vector<std::pair<uint32_t, uint32_t>> by_mask;  // (mask, face) of the corners at the vertex
    std::vector<std::pair<uint32_t, term_sum>> masks;    // distinct masks there, sums of their faces
    for (size_t k = 0; k < nv; ++k) {
        const uint32_t b = first[k], e = first[k + 1];
        order.resize(e - b);
        for (uint32_t i = b; i < e; ++i) order[i - b] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return at[x] < at[y]; });

        term_sum all;
        by_mask.clear();
        for (uint32_t i : order) {
            all.add(terms[at[i].face]);
            const uint32_t mask = faces[at[i].face].smoothing;
            if (smoothing && mask) by_mask.emplace_back(mask, at[i].face);
        }
        std::sort(by_mask.begin(), by_mask.end());
        masks.clear();
        for (const auto& c : by_mask) {
            if (masks.empty() || masks.back().first != c.first) masks.emplace_back(c.first, term_sum());
            masks.back().second.add(terms[c.second]);
        }

        for (size_t g = 0; g < order.size();) {
            const corner& lead = at[order[g]];
            size_t h = g;
            term_sum own;
            for (; h < order.size() && at[order[h]].mtl == lead.mtl && at[order[h]].key == lead.key; ++h)
                own.add(terms[at[order[h]].face]);
            // The faces this copy averages, less those that will share it.
            term_sum share;
            const uint32_t mask = faces[lead.face].smoothing;
            if (!smoothing) {
                share = all;
            } else if (mask) {
                if (masks.size() > MAX_MASKS_AT_A_VERTEX) {
                    share = std::lower_bound(masks.begin(), masks.end(), mask,
                                             [](const std::pair<uint32_t, term_sum>& a, uint32_t x) {
                                                 return a.first < x;
                                             })
                                ->second;
                } else {
                    for (const auto& m : masks)
                        if (m.first & mask) share.add(m.second);
                }
            } else {
                share = own;  // flat: the face alone
            }
            share.add(own, -1);
            zox_vertex copy = v[k];
            share.add_to(copy);
            std::vector<zox_vertex>& tv = slot(lead.mtl).frames[0].vertices;
            const uint32_t index = uint32_t(tv.size());
            tv.push_back(copy);
            for (size_t i = g; i < h; ++i) new_index[order[i]] = index;
            g = h;
        }
    }

    for (uint32_t f = 0; f < nf; ++f) {
        zox_face nf_ = faces[f];
        for (int c = 0; c < 3; ++c) nf_.idx[c] = new_index[corner_of[3 * f + unsigned(c)]];
        nf_.mtl = face_mtl[f];
        nf_.mesh = nullptr;
        slot(face_mtl[f]).faces.faces.push_back(nf_);
    }
}

}  // namespace

namespace zox_units {

void split_meshes(zox_mdata& model, size_t refined) {
    material_choice choice(model);
    std::vector<zox_mesh> out;
    out.reserve(model.meshes.size());
    std::vector<int32_t> face_mtl;
    for (size_t i = 0; i < model.meshes.size(); ++i) {
        zox_mesh& mesh = model.meshes[i];
        std::vector<zox_face>& faces = mesh.faces.faces;
        if (mesh.frames.empty() || faces.empty()) {
            out.push_back(std::move(mesh));
            continue;
        }
        face_mtl.resize(faces.size());
        bool one = true;
        for (size_t f = 0; f < faces.size(); ++f) {
            face_mtl[f] = choice.of(faces[f].mtl);
            one = one && face_mtl[f] == face_mtl[0];
        }
        // The refined surface is smooth: its faces' masks describe the file's
        // coarse faces, not the ones subdivision made. Faces that all share one
        // mask smooth as a mesh without groups does.
        bool smoothing = mesh.smoothing_groups && i >= refined;
        if (smoothing) {
            const uint32_t mask = faces[0].smoothing;
            smoothing = mask == 0 ||
                        std::any_of(faces.begin(), faces.end(), [&](const zox_face& f) { return f.smoothing != mask; });
        }
        if (one && !smoothing) {
            mesh.mtl = face_mtl[0];
            for (zox_face& f : faces) f.mtl = mesh.mtl;
            out.push_back(std::move(mesh));
            continue;
        }
        split_mesh(mesh, smoothing, face_mtl, model.materials.size(), out);
    }
    model.meshes.swap(out);
}

void prepare_3ds_model(zox_mdata& model, bool first_refined, size_t instance_budget) {
    // The refined mesh is the file's first; placing it by several nodes copies
    // it, and the copies lead the placed meshes.
    const size_t first = place_by_nodes(model, instance_budget);
    split_meshes(model, first_refined ? first : 0);
}

}  // namespace zox_units
