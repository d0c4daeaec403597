// Billboards: references that turn their z axis toward the camera.
#include <zox/camera.h>
#include <zox/units.h>

#include <cmath>

zox_billboard::zox_billboard(bool spherical_, zox_point axis_) : zox_unitref(), spherical(spherical_), axis() {
    if (!spherical) {
        axis = axis_;
        axis.normalize();
    }
}

unsigned zox_billboard::draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, bool cx) {
    if (!camera) return 0;
    const zox_point d = camera->origin - csys.origin;
    zox_point n = spherical ? d : axis.cross(d.cross(axis));
    n.normalize();
    // The current z axis as a direction: a caller's axis of another length must
    // not change the angle.
    zox_point z = csys.z_axis;
    z.normalize();
    const zox_point r = z.cross(n);
    const float len = r.len();
    // |r| is NaN when there is no direction to turn to (camera at the origin, or
    // on a cylindrical billboard's axis), 0 when z already points at the camera
    // or exactly away from it: the frame is not changed then.
    if (len > 0) {
        // Rounding can put |r| a little above 1, where asin has no value.
        const float a = std::asin(len < 1 ? len : 1.0f);
        const float angle = n.dot(z) > 0 ? a : 3.1415925f - a;
        csys.rotate_axis(r * (1.0f / len), angle);
    }
    return zox_unitref::draw(flag, camera, light, frame, cx);
}
