// Units built in code for the scene tests (zox_test::built_unit and one that
// records its draws), mesh builders, a camera, and views of the protected state
// of references and octrees.
#ifndef ZOX_TEST_SCENE_UNITS_H
#define ZOX_TEST_SCENE_UNITS_H

#include <zox/scene.h>
#include <zox/units.h>

#include "support/model_builders.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace scene_test {

typedef std::array<uint32_t, 3> tri;

using zox_test::built_unit;
using zox_test::near3;

// A camera at eye looking at target with a 90-degree square view: the far
// plane 10 away, reaching 10 to each side.
inline zox_camera make_camera(const zox_point& eye, const zox_point& target, const zox_point& up = zox_point(0, 1, 0)) {
    zox_camera c;
    c.set_camera_type(CAM_AIR);
    c.far_plane = 10;
    c.far_half_width = 10;
    c.far_half_height = 10;
    c.origin = eye;
    c.lookat(target, up);
    return c;
}

// A unit that remembers what its draw received.
class recording_unit : public built_unit {
public:
    int calls = 0;
    zox_point cam_origin, cam_x, cam_y, cam_z, light_pos, origin;
    zox_matrix3 rot;
    bool had_light = false;

    unsigned draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, const zox_matrix3& r,
                  const zox_point& o, bool cx) override {
        ++calls;
        cam_origin = camera->origin;
        cam_x = camera->x_axis;
        cam_y = camera->y_axis;
        cam_z = camera->z_axis;
        had_light = light != nullptr;
        if (light) light_pos = light->pos;
        rot = r;
        origin = o;
        return zox_unit::draw(flag, camera, light, frame, r, o, cx);
    }
};

inline zox_mesh make_mesh(const std::vector<zox_point>& positions, const std::vector<tri>& faces) {
    zox_mesh mesh;
    mesh.mtl = -1;  // no material: drawn in the current colour
    mesh.frames.resize(1);
    for (const zox_point& p : positions) {
        zox_vertex v;
        v.pos = p;
        mesh.frames[0].vertices.push_back(v);
    }
    for (const tri& t : faces) {
        zox_face f;
        for (int k = 0; k < 3; ++k) f.idx[k] = t[k];
        mesh.faces.faces.push_back(f);
    }
    return mesh;
}

inline zox_mdata* make_model(std::vector<zox_mesh> meshes) {
    zox_mdata* m = new zox_mdata;
    m->meshes = std::move(meshes);
    return m;
}

// The square [-s, s]^2 in the z = 0 plane as two triangles, counter-clockwise
// seen from +z; repeated `copies` times (same triangles) to tell units apart by
// their triangle count.
inline zox_mesh square(float s = 1, int copies = 1) {
    std::vector<tri> faces;
    for (int i = 0; i < copies; ++i) {
        faces.push_back({0, 1, 2});
        faces.push_back({0, 2, 3});
    }
    return make_mesh({{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}}, faces);
}

// Read access to a reference's protected fields.
class open_ref : public zox_unitref {
public:
    using zox_unitref::zox_unitref;
    open_ref() = default;
    open_ref(const zox_unitref& r) : zox_unitref(r) {}
    uint8_t level() const { return lod; }
    void set_level(uint8_t l) { lod = l; }
    bool culls() const { return cull; }
    bool lod_flag() const { return is_lod; }
    bool local() const { return local_lights; }
    bool static_set() const { return static_lights; }
    zox_point get_scale_value() const { return scale; }
};

class open_billboard : public zox_billboard {
public:
    using zox_billboard::zox_billboard;
    bool is_spherical() const { return spherical; }
    zox_point get_axis() const { return axis; }
};

class open_octree : public zox_octree {
public:
    zox_octree_node* get_root() const { return root; }
    size_t listed() const { return unitrefs.size(); }
    bool in_cube(const zox_point& a, const zox_point& b, const zox_point& c, const zox_point& center, float h) const {
        const zox_point* const p[3] = {&a, &b, &c};
        const zox_plane plane(a, b, c);
        return octree_in_cube(p, &plane, center, h);
    }
    // The node-by-node walk from the root, appending to the draw buffers as
    // they are.
    unsigned node_walk(const zox_frustum& frustum, unsigned frame) {
        return root ? octree_draw_recursive(root, &frustum, frame, true) : 0;
    }
};

// Counts of a tree, walked from its root, to hold the statistics against.
struct tree_walk {
    int inner = 0, leaves = 0, faces = 0;
    unsigned deepest = 0;
    bool depths_ok = true;     // every child is one deeper than its parent
    bool leaves_clean = true;  // leaves have no children, inner nodes no faces
    std::vector<const zox_octree_node*> leaf_nodes;

    explicit tree_walk(const zox_octree_node* root) {
        if (root) visit(root);
    }
    void visit(const zox_octree_node* n) {
        if (n->depth > deepest) deepest = n->depth;
        if (n->leaf) {
            ++leaves;
            faces += int(n->faces.size());
            leaf_nodes.push_back(n);
            for (const zox_octree_node* c : n->children) leaves_clean &= c == nullptr;
            return;
        }
        ++inner;
        leaves_clean &= n->faces.empty();
        for (const zox_octree_node* c : n->children) {
            if (!c) continue;
            depths_ok &= c->depth == n->depth + 1;
            visit(c);
        }
    }
    // Leaves holding face f.
    int holders(const zox_face* f) const {
        int k = 0;
        for (const zox_octree_node* n : leaf_nodes)
            for (const zox_face* g : n->faces) k += g == f;
        return k;
    }
};

// Bitwise equality of the camera's origin and axes.
inline bool same_frame(const zox_coordsys& a, const zox_coordsys& b) {
    return std::memcmp(&a.origin, &b.origin, sizeof(zox_point)) == 0 &&
           std::memcmp(&a.x_axis, &b.x_axis, sizeof(zox_point)) == 0 &&
           std::memcmp(&a.y_axis, &b.y_axis, sizeof(zox_point)) == 0 &&
           std::memcmp(&a.z_axis, &b.z_axis, sizeof(zox_point)) == 0;
}

}  // namespace scene_test

#endif
