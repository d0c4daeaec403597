/*
 * Holds 3x3 matrices column by column, element (row, column) at m[3 * column + row], and applies
 * them to column vectors. The compound operators do the elementwise arithmetic and the plain ones
 * run them on a copy, while both matrix products go through multiply_matrix3.
 */
#include <zox/math.h>

#include <cmath>
#include <utility>

zox_matrix3::zox_matrix3(const float* v) {
    for (int i = 0; i < 9; ++i) m[i] = v[i];
}

zox_matrix3::zox_matrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

zox_matrix3::zox_matrix3(const zox_point& c0, const zox_point& c1, const zox_point& c2)
    : m{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z} {}

// Forms basis * rz * basis_t: from the right, a vector is expressed in the frame b1, b2, a, turned
// about a, and taken back. For a = (0, 0, 1), u is (0, 1, 1), b1 (1, 0, 0) and b2 (0, 1, 0), so
// the result is rz itself. The caller's axis, which must not be zero, is left normalized.
zox_matrix3::zox_matrix3(float angle, zox_point& axis) {
    axis.normalize();
    const zox_point& a = axis;
    // An auxiliary vector that cannot be parallel to a: the smaller in magnitude
    // of a.x and a.y is replaced by 1 (a.y on a tie).
    zox_point u = std::fabs(a.y) > std::fabs(a.x) ? zox_point(1, a.y, a.z) : zox_point(a.x, 1, a.z);
    zox_point b1 = u.cross(a);
    b1.normalize();
    zox_point b2 = a.cross(b1);
    b2.normalize();
    const float basis[9] = {b1.x, b1.y, b1.z, b2.x, b2.y, b2.z, a.x, a.y, a.z};
    const float basis_t[9] = {b1.x, b2.x, a.x, b1.y, b2.y, a.y, b1.z, b2.z, a.z};
    const float c = std::cos(angle), s = std::sin(angle);
    const float rz[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    float r[9];
    multiply_matrix3(r, rz, basis_t);
    multiply_matrix3(m, basis, r);
}

void zox_matrix3::reset() {
    // Indexes 0, 4 and 8 form the diagonal, giving the identity.
    for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

zox_matrix3 zox_matrix3::operator+(const zox_matrix3& b) const {
    zox_matrix3 r(*this);
    return r += b;
}

zox_matrix3 zox_matrix3::operator-(const zox_matrix3& b) const {
    zox_matrix3 r(*this);
    return r -= b;
}

zox_matrix3 zox_matrix3::operator*(float s) const {
    zox_matrix3 r(*this);
    return r *= s;
}

zox_matrix3 zox_matrix3::operator*(const zox_matrix3& b) const {
    zox_matrix3 r;
    multiply_matrix3(r.m, m, b.m);
    return r;
}

zox_point zox_matrix3::operator*(const zox_point& v) const {
    float out[3];
    multiply_vector3(out, m, v());
    return zox_point(out[0], out[1], out[2]);
}

zox_matrix3& zox_matrix3::operator+=(const zox_matrix3& b) {
    for (int i = 0; i < 9; ++i) m[i] += b.m[i];
    return *this;
}

zox_matrix3& zox_matrix3::operator-=(const zox_matrix3& b) {
    for (int i = 0; i < 9; ++i) m[i] -= b.m[i];
    return *this;
}

zox_matrix3& zox_matrix3::operator*=(float s) {
    for (float& e : m) e *= s;
    return *this;
}

zox_matrix3& zox_matrix3::operator*=(const zox_matrix3& b) {
    multiply_matrix3(m, m, b.m);
    return *this;
}

void zox_matrix3::transpose() {
    std::swap(m[1], m[3]);
    std::swap(m[2], m[6]);
    std::swap(m[5], m[7]);
}

// The product is collected in r first, so out may be a or b, as operator*= needs. For c = 1, row =
// 2, r[5] is row 2 of a times column 1 of b.
void zox_matrix3::multiply_matrix3(float* out, const float* a, const float* b) {
    float r[9];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r[3 * c + row] = a[row] * b[3 * c] + a[3 + row] * b[3 * c + 1] + a[6 + row] * b[3 * c + 2];
    for (int i = 0; i < 9; ++i) out[i] = r[i];
}

// The sums are finished before out is written, so out may alias v.
void zox_matrix3::multiply_vector3(float* out, const float* a, const float* v) {
    const float x = a[0] * v[0] + a[3] * v[1] + a[6] * v[2];
    const float y = a[1] * v[0] + a[4] * v[1] + a[7] * v[2];
    const float z = a[2] * v[0] + a[5] * v[1] + a[8] * v[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
