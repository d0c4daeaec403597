#include <zox/camera.h>
#include <zox/foundation.h>

zox_frustum::zox_frustum() : count(0), apex(nullptr) {}

void zox_frustum::create_planes() {
    // Without an apex there is no pyramid: no planes, so nothing is culled.
    if (!apex) {
        zox_logger::logger.log_msg("zox_frustum::create_planes(): no apex");
        count = 0;
        return;
    }
    const int n = count;
    for (int i = 0; i + 1 < n; ++i) planes[i].create(points[i], *apex, points[i + 1]);
    // Closes the ring (with count 0 this builds the degenerate plane through
    // points[0] twice; the tests then look at no plane).
    const int last = n > 0 ? n - 1 : 0;
    planes[last].create(points[last], *apex, points[0]);
}

zox_side zox_frustum::is_sphere_in_frustum(const zox_point& center, float radius) const {
    int in_front = 0;
    for (int i = 0; i < count; ++i) {
        const float s = planes[i].dist(center);
        if (s < -radius) return SIDE_OUT;
        if (s >= radius) ++in_front;
    }
    return in_front == count ? SIDE_IN : SIDE_INTERSECT;
}

zox_side zox_frustum::is_cube_in_frustum(const zox_point& center, float half_size) const {
    bool crossed = false;
    for (int i = 0; i < count; ++i) {
        const zox_point& n = planes[i].normal;
        zox_point far_corner, near_corner;
        for (unsigned k = 0; k < 3; ++k) {
            const bool positive = n[k] > 0;
            far_corner[k] = center[k] + (positive ? half_size : -half_size);
            near_corner[k] = center[k] + (positive ? -half_size : half_size);
        }
        if (planes[i].dist(far_corner) < 0) return SIDE_OUT;
        if (planes[i].dist(near_corner) < 0) crossed = true;
    }
    return crossed ? SIDE_INTERSECT : SIDE_IN;
}
