/*
 * Derives a plane from three points, so that normal.dot(p) + d = 0.
 */
#include <zox/math.h>

void zox_plane::create(const zox_point& a, const zox_point& b, const zox_point& c) {
    const zox_point u = a - b;
    const zox_point v = c - b;
    normal = v.cross(u);
    normal.normalize();
    d = -normal.dot(a);
}
