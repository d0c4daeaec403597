// zox_unit::calculate_tangent_space: face records, vertex normals and the
// per-vertex tangent basis for dot3 bump mapping.
#include <zox/units.h>

#include "units/face_basis.h"

#include <cstring>
#include <new>

using namespace zox_units;

namespace {

// Sums the faces' contributions into their corners and counts the faces per
// vertex; completes the face records.
void accumulate_faces(zox_mesh& mesh, zox_vertex* v, size_t nv, uint32_t* uses) {
    for (zox_face& f : mesh.faces.faces) {
        f.mesh = &mesh;
        const uint32_t a = f.idx[0], b = f.idx[1], c = f.idx[2];
        if (a >= nv || b >= nv || c >= nv) continue;
        zox_vertex& A = v[a];
        zox_vertex& B = v[b];
        zox_vertex& C = v[c];
        // A triangle without area has no plane: it adds nothing to its corners.
        const face_terms k = face_contribution(A, B, C);
        f.center = (A.pos + B.pos + C.pos) * 0.333333f;
        f.normal = k.n;
        ++uses[a];
        ++uses[b];
        ++uses[c];
        A.normal += k.n, A.tangent += k.t, A.binormal += k.b;
        B.normal += k.n, B.tangent += k.t, B.binormal += k.b;
        C.normal += k.n, C.tangent += k.t, C.binormal += k.b;
    }
}

// Turns the sums into an orthonormal basis per vertex (Gram-Schmidt on the
// summed tangent and binormal). Averaging over the k faces, or normalising the
// sums before they are made perpendicular, would only scale them: the directions
// come out the same without it. A vertex no face uses, or whose faces have no
// area, ends with zero vectors.
void finish_vertices(zox_vertex* v, size_t nv, const uint32_t* uses) {
    for (size_t i = 0; i < nv; ++i) {
        zox_vertex& x = v[i];
        const zox_point n = uses[i] ? unit_or_zero(x.normal) : zox_point();
        if (n.x == 0 && n.y == 0 && n.z == 0) {
            x.normal = x.tangent = x.binormal = zox_point();
            continue;
        }
        const zox_point t = unit_or_zero(x.tangent - n * n.dot(x.tangent));
        const zox_point& b = x.binormal;
        x.binormal = unit_or_zero(b - n * b.dot(n) - t * b.dot(t));
        x.normal = n;
        x.tangent = t;
    }
}

}  // namespace

void zox_unit::calculate_tangent_space() {
    if (!mdata) return;
    for (zox_mesh& mesh : mdata->meshes) {
        std::vector<zox_vertex>* verts = mesh.frames.empty() ? nullptr : &mesh.frames[0].vertices;
        const size_t nv = verts ? verts->size() : 0;
        // A 32-bit count per vertex: it cannot wrap back to 0 however many faces
        // share the vertex.
        uint32_t* uses = new (std::nothrow) uint32_t[nv];
        if (!uses) {
            zox_logger::logger.log_msg("calculate_tangent_space() can't allocate _u8[]");
            return;
        }
        if (nv) std::memset(uses, 0, nv * sizeof(uint32_t));
        zox_vertex* v = verts ? verts->data() : nullptr;
        accumulate_faces(mesh, v, nv, uses);
        finish_vertices(v, nv, uses);
        delete[] uses;
    }
}
