/*
 * Keeps an origin and three axes and turns them into matrices, stored column by column, that carry
 * points into this frame or back out of it. Each getter first runs update_vectors, so the axes may
 * be set or rotated loosely beforehand. The 4x4 getters share matrix16 and the 3x3 getters share
 * matrix3, so a later call overwrites an earlier result.
 */
#include <zox/math.h>

zox_coordsys::zox_coordsys(const zox_point& origin_, const zox_point& x, const zox_point& y, const zox_point& z)
    : matrix3(), matrix16{}, origin(origin_), x_axis(x), y_axis(y), z_axis(z) {}

void zox_coordsys::set_coordsys(const zox_point& x, const zox_point& y, const zox_point& z) {
    x_axis = x;
    y_axis = y;
    z_axis = z;
}

// z keeps its direction, x is rebuilt square to y and z, then y square to both. y must not be
// parallel to z.
void zox_coordsys::update_vectors() {
    z_axis.normalize();
    x_axis = y_axis.cross(z_axis);
    x_axis.normalize();
    y_axis = z_axis.cross(x_axis);
    y_axis.normalize();
}

float* zox_coordsys::get_matrix() {
    update_vectors();
    const zox_point& x = x_axis;
    const zox_point& y = y_axis;
    const zox_point& z = z_axis;
    float* m = matrix16;
    m[0] = x.x;
    m[4] = x.y;
    m[8] = x.z;
    // The axes are rows here, so the translation is the negated origin measured along each axis:
    // origin (5, 0, 0) with x (1, 0, 0) gives -5.
    m[12] = -origin.dot(x);
    m[1] = y.x;
    m[5] = y.y;
    m[9] = y.z;
    m[13] = -origin.dot(y);
    m[2] = z.x;
    m[6] = z.y;
    m[10] = z.z;
    m[14] = -origin.dot(z);
    m[3] = 0;
    m[7] = 0;
    m[11] = 0;
    m[15] = 1;
    return m;
}

float* zox_coordsys::get_reverse() {
    update_vectors();
    float* m = matrix16;
    m[0] = x_axis.x;
    m[4] = y_axis.x;
    m[8] = z_axis.x;
    m[12] = origin.x;
    m[1] = x_axis.y;
    m[5] = y_axis.y;
    m[9] = z_axis.y;
    m[13] = origin.y;
    m[2] = x_axis.z;
    m[6] = y_axis.z;
    m[10] = z_axis.z;
    m[14] = origin.z;
    m[3] = 0;
    m[7] = 0;
    m[11] = 0;
    m[15] = 1;
    return m;
}

zox_matrix3& zox_coordsys::get_matrix3() {
    update_vectors();
    matrix3 = zox_matrix3(x_axis.x, y_axis.x, z_axis.x, x_axis.y, y_axis.y, z_axis.y, x_axis.z, y_axis.z, z_axis.z);
    return matrix3;
}

zox_matrix3& zox_coordsys::get_reverse3() {
    update_vectors();
    matrix3 = zox_matrix3(x_axis, y_axis, z_axis);
    return matrix3;
}

void zox_coordsys::rotate_axis(zox_axis axis, float angle) {
    zox_point* turned[2];
    const zox_point* about;
    switch (axis) {
    case AXIS_X:
        about = &x_axis;
        turned[0] = &y_axis;
        turned[1] = &z_axis;
        break;
    case AXIS_Y:
        about = &y_axis;
        turned[0] = &x_axis;
        turned[1] = &z_axis;
        break;
    case AXIS_Z:
        about = &z_axis;
        turned[0] = &x_axis;
        turned[1] = &y_axis;
        break;
    default:
        return;
    }
    // Built once, before either axis changes, so both turn alike.
    const zox_quat q(angle, *about);
    *turned[0] = q * *turned[0];
    *turned[1] = q * *turned[1];
}

void zox_coordsys::rotate_axis(zox_point v, float angle) {
    const zox_quat q(angle, v);
    x_axis = q * x_axis;
    y_axis = q * y_axis;
    z_axis = q * z_axis;
}
