// Models made in code for tests, benchmarks and fuzz targets (no test framework
// needed): vertex, face and mesh builders, and a unit that takes such a model.
#ifndef ZOX_TEST_MODEL_BUILDERS_H
#define ZOX_TEST_MODEL_BUILDERS_H

#include <zox/foundation.h>
#include <zox/units.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zox_test {

// A vertex at (x, y, z) with texture coordinates (u, v); every other field as
// default construction leaves it.
inline zox_vertex vertex(float x, float y, float z, float u = 0, float v = 0) {
    zox_vertex out;
    out.pos = zox_point(x, y, z);
    out.u = u;
    out.v = v;
    return out;
}

inline zox_face face(uint32_t a, uint32_t b, uint32_t c) {
    zox_face f;
    f.idx[0] = a;
    f.idx[1] = b;
    f.idx[2] = c;
    return f;
}

// One frame of vertices, the faces and the material index (-1: none, drawn in
// the current colour).
inline zox_mesh make_mesh(std::vector<zox_vertex> vertices, std::initializer_list<zox_face> faces, int mtl = -1) {
    zox_mesh m;
    m.frames.resize(1);
    m.frames[0].vertices = std::move(vertices);
    m.faces.faces = faces;
    m.mtl = mtl;
    return m;
}

// A unit whose model is made in code and prepared as a loader prepares one
// (draw buffers, material lists, tangent space, boxes). zox_unit::model()
// reads the model; edit() is for changing it afterwards.
class built_unit : public zox_unit {
public:
    // Releases what the unit holds, takes model (made with new) as its own and
    // prepares it. False when preparing fails.
    bool build(zox_mdata* model) {
        release();
        mdata = model;
        return after_create_mdata();
    }
    // Releases what the unit holds and takes model as its own, unprepared.
    void adopt(zox_mdata model) {
        release();
        mdata = new zox_mdata(std::move(model));
    }
    // Prepares the model adopt took.
    bool prepare() { return after_create_mdata(); }
    // The model, writable; only while the unit holds one.
    zox_mdata& edit() { return *mdata; }
};

}  // namespace zox_test

#endif
