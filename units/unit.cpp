// zox_unit: loading, draw buffers, bounding boxes, release and the accessors.
#include <zox/import.h>
#include <zox/units.h>

#include "textures/gl_current.h"
#include "units/prepare_3ds.h"
#include "units/unit_gl.h"

#include <algorithm>
#include <exception>
#include <new>

namespace {

// Writes the triangle (a b c) or outline (a b b c c a) indices of every face.
uint32_t fill_indices(const zox_mesh& mesh, uint32_t* out, bool outline) {
    const std::vector<zox_face>& faces = mesh.faces.faces;
    uint32_t* p = out;
    if (outline) {
        for (const zox_face& f : faces) {
            p[0] = f.idx[0];
            p[1] = f.idx[1];
            p[2] = f.idx[1];
            p[3] = f.idx[2];
            p[4] = f.idx[2];
            p[5] = f.idx[0];
            p += 6;
        }
    } else {
        for (const zox_face& f : faces) {
            p[0] = f.idx[0];
            p[1] = f.idx[1];
            p[2] = f.idx[2];
            p += 3;
        }
    }
    return uint32_t(p - out);
}

// The box starts inverted at +-65535 and only strictly smaller or larger values
// replace its ends, so an empty box stays inverted.
struct box {
    zox_point min{65535, 65535, 65535};
    zox_point max{-65535, -65535, -65535};
    bool empty = true;

    void add(const zox_point& p) {
        empty = false;
        if (p.x > max.x) max.x = p.x;
        if (p.x < min.x) min.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.y < min.y) min.y = p.y;
        if (p.z > max.z) max.z = p.z;
        if (p.z < min.z) min.z = p.z;
    }
    // The ends of a non-empty box, min <= max on every axis, stand for its points.
    void add(const box& b) {
        if (b.empty) return;
        add(b.min);
        add(b.max);
    }
    void store(zox_size& out) const {
        out.min = min;
        out.max = max;
        out.center = (min + max) * 0.5f;
        const zox_point extent = max - min;
        out.radius = 0.5f * std::max(extent.x, std::max(extent.y, extent.z));
    }
};

// Whether `levels` subdivisions of `faces` faces (at least one: a level of an
// empty mesh still costs its pass) stay within the unit's face budget.
bool within_face_budget(size_t faces, int levels) {
    uint64_t out = faces ? faces : 1;
    for (int i = 0; i < levels; ++i) {
        out *= 4;
        if (out > zox_unit::MAX_SUBDIVIDED_FACES) return false;
    }
    return out <= zox_unit::MAX_SUBDIVIDED_FACES;
}

}  // namespace

zox_unit::zox_unit() : mdata(nullptr), cur_frame(0), frame_count(0), frame_lists(0), cx_mode(false) {}

zox_unit::~zox_unit() { release(); }

bool zox_unit::load_3ds(const char* fname, const char* tex_path, int levels) {
    return load_with(fname, tex_path, levels, false);
}

bool zox_unit::load_model(const char* fname, const char* tex_path, int levels) {
    return load_with(fname, tex_path, levels, true);
}

bool zox_unit::load_with(const char* fname, const char* tex_path, int levels, bool any_format) {
    release();
    if (!gl_context_current(any_format ? "zox_unit::load_model" : "zox_unit::load_3ds")) return false;
    mdata = new (std::nothrow) zox_mdata;
    if (!mdata) return false;
    if (!(any_format ? ::load_model(fname, tex_path, mdata, nullptr) : ::load_3ds(fname, tex_path, mdata)))
        return false;

    const bool refine = levels > 0 && !mdata->meshes.empty() && !mdata->meshes[0].frames.empty();
    if (refine) {
        zox_mesh& first = mdata->meshes[0];
        if (!within_face_budget(first.faces.faces.size(), levels)) {
            zox_logger::logger.log_msg("load_3ds(): %d subdivision levels of %zu faces exceed the budget of %u faces",
                                       levels, first.faces.faces.size(), unsigned(MAX_SUBDIVIDED_FACES));
            return false;
        }
        // The refinement allocates as it grows; the library throws nothing.
        try {
            weld_vertices(first);
            for (int i = 0; i < levels; ++i) first = subdivide(first);
        } catch (const std::exception&) {
            zox_logger::logger.log_msg("load_3ds(): can't allocate memory for subdivision");
            return false;
        }
    }
    try {
        zox_units::prepare_3ds_model(*mdata, refine, MAX_INSTANCED_FACES);
    } catch (const std::exception&) {
        zox_logger::logger.log_msg("load_3ds(): can't allocate memory for the model's meshes");
        return false;
    }
    return after_create_mdata();
}

bool zox_unit::after_create_mdata() {
    if (!mdata || !gl_context_current("zox_unit::after_create_mdata")) return false;
    for (zox_mesh& mesh : mdata->meshes)
        if (!initialize_buffers(&mesh, mdata)) return false;
    // The buffers now hold triangles, whatever mode the unit was in before.
    cx_mode = false;
    create_mtl_dp();
    calculate_tangent_space();
    bounding_box();
    return true;
}

bool zox_unit::initialize_buffers(zox_mesh* mesh, zox_mdata* /*model*/) {
    if (!mesh) return false;
    // A second set-up of the same mesh (the terrain builds its buffer before
    // after_create_mdata builds it again) replaces the array instead of leaking it.
    delete[] mesh->dbuf.indices;
    mesh->dbuf.indices = nullptr;
    mesh->dbuf.count = 0;

    const size_t faces = mesh->faces.faces.size();
    // Six entries per face: room for the outline indices.
    uint32_t* indices = faces <= size_t(-1) / 24 ? new (std::nothrow) uint32_t[faces * 6] : nullptr;
    if (!indices) {
        zox_logger::logger.log_msg("initial_dbuf(): can't allocate _u32[] for draw buffer");
        return false;
    }
    mesh->dbuf.indices = indices;
    mesh->dbuf.count = fill_indices(*mesh, indices, false);
    mesh->unit = this;
    return true;
}

void zox_unit::change_cxmode(bool on) {
    if (on == cx_mode) return;
    cx_mode = on;
    if (!mdata) return;
    for (zox_mesh& mesh : mdata->meshes)
        if (mesh.dbuf.indices) mesh.dbuf.count = fill_indices(mesh, mesh.dbuf.indices, on);
}

void zox_unit::bounding_box() {
    if (!mdata) return;
    box model;
    for (zox_mesh& mesh : mdata->meshes) {
        box b;
        if (!mesh.frames.empty())
            for (const zox_vertex& v : mesh.frames[0].vertices) b.add(v.pos);
        b.store(mesh.size);
        // The model's box over all vertices is the box over the mesh boxes.
        model.add(b);
    }
    model.store(mdata->size);
}

void zox_unit::next_frame() {
    // >= rather than ==: without frame lists (or after frame_count shrank)
    // cur_frame stays in range instead of growing without end.
    cur_frame = cur_frame >= frame_count - 1 ? 0 : cur_frame + 1;
}

void zox_unit::release() {
    if (frame_lists != 0 && frame_count != 0) {
        if (frame_count > 0) glDeleteLists(frame_lists, frame_count);
        frame_lists = 0;
        frame_count = 0;
        cur_frame = 0;
    }
    if (mdata) {
        zox_units::delete_material_lists(*mdata, uint32_t(-1));
        for (zox_mesh& mesh : mdata->meshes) {
            delete[] mesh.dbuf.indices;
            mesh.dbuf.indices = nullptr;
            mesh.dbuf.count = 0;
        }
        clear_mdata(mdata);
        delete mdata;
        mdata = nullptr;
    }
    // A reloaded model gets triangle buffers; the flag must agree with them.
    cx_mode = false;
}

bool zox_unit::get_texture(int i, zox_texture& out) {
    if (!mdata || unsigned(i) >= mdata->textures.size()) return false;
    out = mdata->textures[unsigned(i)];
    return true;
}

void zox_unit::get_size(zox_size& out) {
    if (mdata) out = mdata->size;
}

void zox_unit::set_emissive(const zox_point& rgb, int i) {
    if (!mdata || unsigned(i) >= mdata->materials.size() || !gl_context_current("zox_unit::set_emissive")) return;
    float* e = mdata->materials[unsigned(i)].emission;
    e[0] = rgb.x;
    e[1] = rgb.y;
    e[2] = rgb.z;
    e[3] = 1.0f;
    create_mtl_dp();
}
