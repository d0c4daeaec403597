// zox_unit::calculate_tangent_space: face records, vertex normals and the
// per-vertex tangent basis for dot3 bump mapping.
#include <zox/units.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// v / |v|, or zero where there is no direction (a zero-area triangle, texture
// coordinates without extent): such a term then adds nothing to the sums
// instead of making them NaN.
zox_point unit_or_zero(const zox_point& v) {
    const float l2 = v.len2();
    if (!(l2 > 0.0f) || !std::isfinite(l2)) return zox_point();
    return v * (1.0f / std::sqrt(l2));
}

// The directions of growing u (t) and v (b) across a face: the solution of
// e1 = t ds1 + b dt1, e2 = t ds2 + b dt2. The texture mapping is affine on the
// triangle, so the solution is the same whichever corner the edges start from:
// it is solved once and added to all three corners. Only the directions are
// kept, so the division by the determinant reduces to its sign; texture
// coordinates without extent (determinant 0) give no direction.
void face_basis(const zox_vertex& p, const zox_vertex& q, const zox_vertex& r, zox_point& t,
                zox_point& b) {
    const zox_point e1 = q.pos - p.pos, e2 = r.pos - p.pos;
    const float ds1 = q.u - p.u, dt1 = q.v - p.v;
    const float ds2 = r.u - p.u, dt2 = r.v - p.v;
    const float det = ds1 * dt2 - ds2 * dt1;
    if (!(det != 0) || !std::isfinite(det)) {
        t = b = zox_point();
        return;
    }
    t = unit_or_zero(e1 * dt2 - e2 * dt1);
    b = unit_or_zero(e2 * ds1 - e1 * ds2);
    if (det < 0) {
        t = -t;
        b = -b;
    }
}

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
        const zox_point n = unit_or_zero((B.pos - A.pos).cross(C.pos - A.pos));
        f.center = (A.pos + B.pos + C.pos) * 0.333333f;
        f.normal = n;
        ++uses[a];
        ++uses[b];
        ++uses[c];
        // A triangle without area has no plane: it adds nothing to its corners.
        if (n.x == 0 && n.y == 0 && n.z == 0) continue;
        zox_point t, bn;
        face_basis(A, B, C, t, bn);
        A.normal += n, A.tangent += t, A.binormal += bn;
        B.normal += n, B.tangent += t, B.binormal += bn;
        C.normal += n, C.tangent += t, C.binormal += bn;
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
