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

// Adds the directions of growing u and v across the face at corner p, whose
// other corners are q and r in cyclic order.
void add_corner_basis(zox_vertex& p, const zox_vertex& q, const zox_vertex& r) {
    const zox_point e1 = q.pos - p.pos, e2 = r.pos - p.pos;
    const float ds1 = q.u - p.u, dt1 = q.v - p.v;
    const float ds2 = r.u - p.u, dt2 = r.v - p.v;
    const float k = 1.0f / (ds1 * dt2 - ds2 * dt1);
    p.tangent += unit_or_zero((e1 * dt2 - e2 * dt1) * k);
    p.binormal += unit_or_zero((e2 * ds1 - e1 * ds2) * k);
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
        A.normal += n;
        B.normal += n;
        C.normal += n;
        add_corner_basis(A, B, C);
        add_corner_basis(B, C, A);
        add_corner_basis(C, A, B);
    }
}

// Turns the sums into an orthonormal basis per vertex (Gram-Schmidt on the
// averaged tangent and binormal). The average over k faces is not divided out:
// normalising the sum gives the same direction. A vertex no face uses, or whose
// faces have no area, ends with zero vectors.
void finish_vertices(zox_vertex* v, size_t nv, const uint32_t* uses) {
    for (size_t i = 0; i < nv; ++i) {
        zox_vertex& x = v[i];
        const zox_point n = uses[i] ? unit_or_zero(x.normal) : zox_point();
        if (n.x == 0 && n.y == 0 && n.z == 0) {
            x.normal = x.tangent = x.binormal = zox_point();
            continue;
        }
        zox_point t = unit_or_zero(x.tangent);
        zox_point b = unit_or_zero(x.binormal);
        t = unit_or_zero(t - n * n.dot(t));
        b = unit_or_zero(b - n * b.dot(n) - t * b.dot(t));
        x.normal = n;
        x.tangent = t;
        x.binormal = b;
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
