// Internal to units/: what one triangle adds to the normal and tangent basis of
// its corners. The tangent-space pass and the 3DS preparation (which hands a
// vertex the share of the faces it no longer has beside it) must agree on it
// to the bit.
#ifndef ZOX_UNITS_FACE_BASIS_H
#define ZOX_UNITS_FACE_BASIS_H

#include <zox/foundation.h>

#include <cmath>

namespace zox_units {

// v / |v|, or zero where there is no direction (a zero-area triangle, texture
// coordinates without extent): such a term then adds nothing to the sums
// instead of making them NaN.
inline zox_point unit_or_zero(const zox_point& v) {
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
inline void face_basis(const zox_vertex& p, const zox_vertex& q, const zox_vertex& r, zox_point& t, zox_point& b) {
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

// What face (a, b, c) adds to each of its corners: its unit normal n, and the
// tangent and binormal directions; all zero for a triangle without area, which
// has no plane.
struct face_terms {
    zox_point n, t, b;
};
inline face_terms face_contribution(const zox_vertex& a, const zox_vertex& b, const zox_vertex& c) {
    face_terms out;
    out.n = unit_or_zero((b.pos - a.pos).cross(c.pos - a.pos));
    if (out.n.x == 0 && out.n.y == 0 && out.n.z == 0) return out;
    face_basis(a, b, c, out.t, out.b);
    return out;
}

}  // namespace zox_units

#endif
