/*
 * Represents rotations as quaternions with w as the scalar part. Vectors are rotated by way of a
 * matrix, which is a pure rotation only for a unit quaternion, as nothing here normalizes it.
 */
#include <zox/math.h>

#include <cmath>

const zox_quat zox_quat::IDENTITY(1, 0, 0, 0);
const zox_quat zox_quat::ZERO(0, 0, 0, 0);
float zox_quat::epsilon = 0.001f;

// The axis must have unit length. A quarter turn about z gives w = z = 0.7071, and
// to_rotation_matrix then yields m[0] = 0 and m[1] = 1, taking x to y.
void zox_quat::from_angle_axis(const float& angle, const zox_point& axis) {
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    w = std::cos(half);
    x = s * axis.x;
    y = s * axis.y;
    z = s * axis.z;
}

void zox_quat::to_rotation_matrix(zox_matrix3& r) const {
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    // Element (row, column) at m[3 * column + row].
    r.m[0] = 1 - 2 * yy - 2 * zz;
    r.m[1] = 2 * xy + 2 * wz;
    r.m[2] = 2 * xz - 2 * wy;
    r.m[3] = 2 * xy - 2 * wz;
    r.m[4] = 1 - 2 * xx - 2 * zz;
    r.m[5] = 2 * yz + 2 * wx;
    r.m[6] = 2 * xz + 2 * wy;
    r.m[7] = 2 * yz - 2 * wx;
    r.m[8] = 1 - 2 * xx - 2 * yy;
}

zox_point zox_quat::operator*(const zox_point& v) const {
    zox_matrix3 r;
    to_rotation_matrix(r);
    return r * v;
}

zox_quat zox_quat::operator*(const zox_quat& q) const {
    return zox_quat(w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                    w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w);
}

zox_quat zox_quat::inverse() const {
    const float n = norm();
    // Written as a negation so that NaN also returns ZERO.
    if (!(n > 0)) return ZERO;
    const float k = 1.0f / n;
    return zox_quat(w * k, -x * k, -y * k, -z * k);
}

zox_quat zox_quat::exp() const {
    const float theta = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(theta);
    zox_quat r(std::cos(theta), x, y, z);
    // Near theta = 0 the ratio s / theta is close to 1, so x, y, z stand as they are and 0 / 0 is
    // avoided.
    if (std::fabs(s) >= epsilon) {
        const float k = s / theta;
        r.x = x * k;
        r.y = y * k;
        r.z = z * k;
    }
    return r;
}

zox_quat zox_quat::log() const {
    // Keeps acos within its domain and away from theta = 0; otherwise the vector part is returned
    // unscaled.
    if (std::fabs(w) < 1) {
        const float theta = std::acos(w);
        const float s = std::sin(theta);
        if (std::fabs(s) >= epsilon) {
            const float k = theta / s;
            return zox_quat(0, x * k, y * k, z * k);
        }
    }
    return zox_quat(0, x, y, z);
}
