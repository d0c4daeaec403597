// zox_lib math: vectors, 3x3 matrices, quaternions, planes and coordinate frames.
//
// Conventions shared by every type here: single-precision floats, right-handed
// coordinates, angles in radians, matrices stored column-major (OpenGL order) and
// multiplying column vectors, so A * B applies B first. None of these operations
// reports an error: degenerate input (a zero vector to normalize, three collinear
// points for a plane, a zero rotation axis) is a limit the caller respects.
#ifndef ZOX_MATH_H
#define ZOX_MATH_H

#include <zox/export.h>

// ---------------------------------------------------------------------------
// zox_point: three contiguous floats used as a position, a direction, a
// per-axis scale or an RGB colour. An array of zox_point is an array of floats,
// three per element, and operator() hands the three floats to OpenGL.
struct ZOX_API zox_point {
    float x, y, z;

    constexpr zox_point() : x(0), y(0), z(0) {}
    constexpr zox_point(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Copies v[0], v[1], v[2].
    explicit zox_point(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    zox_point operator+(const zox_point& b) const { return zox_point(x + b.x, y + b.y, z + b.z); }
    zox_point operator-(const zox_point& b) const { return zox_point(x - b.x, y - b.y, z - b.z); }
    zox_point operator-() const { return zox_point(-x, -y, -z); }
    // Point times scalar only; there is no scalar * point.
    zox_point operator*(float s) const { return zox_point(s * x, s * y, s * z); }
    zox_point& operator+=(const zox_point& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    zox_point& operator-=(const zox_point& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    zox_point& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Exact float comparison of all three components, no tolerance. There is no
    // operator!=.
    bool operator==(const zox_point& b) const { return x == b.x && y == b.y && z == b.z; }

    // Component i for i = 0, 1, 2; any larger index yields x.
    float& operator[](unsigned int i) { return i == 1 ? y : i == 2 ? z : x; }
    const float& operator[](unsigned int i) const { return i == 1 ? y : i == 2 ? z : x; }
    // Pointer to the three contiguous floats.
    float* operator()() { return &x; }
    const float* operator()() const { return &x; }

    float len() const;
    float len2() const { return x * x + y * y + z * z; }
    // In place: multiplies by 1 / len(), computed once. A zero vector becomes
    // non-finite.
    void normalize();
    // this x b, right-handed: IDENTITY_X.cross(IDENTITY_Y) == IDENTITY_Z.
    zox_point cross(const zox_point& b) const {
        return zox_point(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
    float dot(const zox_point& b) const { return x * b.x + y * b.y + z * b.z; }

    static const zox_point ZERO;        // (0, 0, 0)
    static const zox_point ONE;         // (1, 1, 1)
    static const zox_point IDENTITY_X;  // (1, 0, 0)
    static const zox_point IDENTITY_Y;  // (0, 1, 0)
    static const zox_point IDENTITY_Z;  // (0, 0, 1)
};

// ---------------------------------------------------------------------------
// zox_matrix3: nine floats, column-major. Element (row r, column c) is m[3c + r].
class ZOX_API zox_matrix3 {
public:
    float m[9];

    // Identity.
    zox_matrix3() { reset(); }
    // Copies v[0..8] in storage order.
    explicit zox_matrix3(const float* v);
    // The nine values in storage order (the first three are column 0).
    zox_matrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8);
    // The three points become columns 0, 1 and 2.
    zox_matrix3(const zox_point& c0, const zox_point& c1, const zox_point& c2);
    // Rotation by `angle` radians about `axis`, right-handed. Normalizes the
    // caller's axis in place; a zero axis gives non-finite elements.
    zox_matrix3(float angle, zox_point& axis);

    void reset();
    zox_matrix3 operator+(const zox_matrix3& b) const;
    zox_matrix3 operator-(const zox_matrix3& b) const;
    zox_matrix3 operator*(float s) const;
    // this * b (b is applied first to a vector).
    zox_matrix3 operator*(const zox_matrix3& b) const;
    // M * v.
    zox_point operator*(const zox_point& v) const;
    zox_matrix3& operator+=(const zox_matrix3& b);
    zox_matrix3& operator-=(const zox_matrix3& b);
    zox_matrix3& operator*=(float s);
    // this = this * b; safe when b is this matrix.
    zox_matrix3& operator*=(const zox_matrix3& b);
    // m[i] for i < 9; any larger index yields m[0].
    float& operator[](unsigned int i) { return m[i < 9 ? i : 0]; }
    const float& operator[](unsigned int i) const { return m[i < 9 ? i : 0]; }
    float* operator()() { return m; }
    const float* operator()() const { return m; }
    // In place.
    void transpose();

private:
    // out = a * b on column-major arrays; all nine results are formed before any
    // is stored, so out may alias a or b.
    static void multiply_matrix3(float* out, const float* a, const float* b);
    // out = a * v for a 3-float v, formed in full before storing.
    static void multiply_vector3(float* out, const float* a, const float* v);
};

// ---------------------------------------------------------------------------
// zox_quat: w, x, y, z with the scalar first; Hamilton product. A rotation by
// angle t about the unit axis a is (cos(t/2), sin(t/2) a).
struct ZOX_API zox_quat {
    float w, x, y, z;

    constexpr zox_quat(float w_ = 1, float x_ = 0, float y_ = 0, float z_ = 0) : w(w_), x(x_), y(y_), z(z_) {}
    // Same as from_angle_axis.
    zox_quat(const float& angle, const zox_point& axis) { from_angle_axis(angle, axis); }

    // w = cos(angle/2), (x, y, z) = sin(angle/2) * axis; the axis is not
    // normalized, so a non-unit axis gives a non-unit quaternion.
    void from_angle_axis(const float& angle, const zox_point& axis);
    // The rotation matrix of a unit quaternion; not normalized first.
    void to_rotation_matrix(zox_matrix3& m) const;
    // to_rotation_matrix applied to v.
    zox_point operator*(const zox_point& v) const;
    zox_quat operator+(const zox_quat& q) const { return zox_quat(w + q.w, x + q.x, y + q.y, z + q.z); }
    zox_quat operator-(const zox_quat& q) const { return zox_quat(w - q.w, x - q.x, y - q.y, z - q.z); }
    // Hamilton product this (x) q: rotates by q first, then by this.
    zox_quat operator*(const zox_quat& q) const;
    zox_quat operator*(float s) const { return zox_quat(w * s, x * s, y * s, z * s); }
    zox_quat operator-() const { return zox_quat(-w, -x, -y, -z); }
    float dot(const zox_quat& q) const { return w * q.w + x * q.x + y * q.y + z * q.z; }
    // Squared length, no square root.
    float norm() const { return w * w + x * x + y * y + z * z; }
    // (w, -x, -y, -z); unit_inverse is the same operation.
    zox_quat conjugate() const { return zox_quat(w, -x, -y, -z); }
    zox_quat unit_inverse() const { return conjugate(); }
    // conjugate() / norm(); ZERO when norm() is not greater than 0.
    zox_quat inverse() const;
    // Exponential of a pure quaternion (the scalar part is ignored).
    zox_quat exp() const;
    // Logarithm of a unit quaternion; the result has a zero scalar part.
    zox_quat log() const;

    static const zox_quat IDENTITY;  // (1, 0, 0, 0)
    static const zox_quat ZERO;      // (0, 0, 0, 0)
    // Threshold of exp and log below which sin is taken as zero; 0.001 at start,
    // and the application may change it.
    static float epsilon;
};

// ---------------------------------------------------------------------------
// Result of every plane and frustum classification.
enum zox_side { SIDE_IN = 0, SIDE_OUT = 1, SIDE_INTERSECT = 2 };

// zox_plane: unit normal and offset; the signed distance of p is normal . p + d,
// positive on the side the normal points to.
struct ZOX_API zox_plane {
    zox_point normal;
    float d;

    // Zero normal and zero d; give it values before dist or which_side.
    zox_plane() : normal(), d(0) {}
    zox_plane(const zox_point& a, const zox_point& b, const zox_point& c) : normal(), d(0) { create(a, b, c); }
    // The normal points toward the side from which a, b, c run counter-clockwise;
    // it is (b - a) x (c - a) normalized, and d = -(normal . a). Collinear
    // points give a non-finite normal.
    void create(const zox_point& a, const zox_point& b, const zox_point& c);
    float dist(const zox_point& p) const { return normal.dot(p) + d; }
    // SIDE_IN when dist(p) > 0, otherwise SIDE_OUT (a point on the plane is out).
    zox_side which_side(const zox_point& p) const { return dist(p) > 0 ? SIDE_IN : SIDE_OUT; }
};

// ---------------------------------------------------------------------------
// Values other than these three are accepted (and ignored by rotate_axis).
enum zox_axis : int { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

// zox_coordsys: a local frame, origin plus three axes in parent coordinates. The
// get_ operations re-orthonormalize the stored axes first (keeping the direction
// of z_axis, with y_axis as the up hint) and write into the frame's own buffers:
// a result stays valid until the next call of the same kind on the same frame.
class ZOX_API zox_coordsys {
public:
    zox_matrix3 matrix3;  // output of get_matrix3 and get_reverse3
    float matrix16[16];   // output of get_matrix and get_reverse, column-major
    zox_point origin;
    zox_point x_axis;
    zox_point y_axis;
    zox_point z_axis;

    // Copies the four points; does not orthonormalize.
    zox_coordsys(const zox_point& origin_ = zox_point::ZERO, const zox_point& x = zox_point::IDENTITY_X,
                 const zox_point& y = zox_point::IDENTITY_Y, const zox_point& z = zox_point::IDENTITY_Z);

    void set_coordsys(const zox_point& origin_) { origin = origin_; }
    // Sets the three axes (as stored; the next get_ call orthonormalizes them),
    // the counterpart of the one-point form that sets the origin.
    void set_coordsys(const zox_point& x, const zox_point& y, const zox_point& z);

    // z = unit(z); x = unit(y x z); y = unit(z x x). A zero z_axis, or a y_axis
    // parallel to it, gives non-finite axes.
    void update_vectors();
    // Parent-to-local 4x4 (rows x, y, z; translation -(o . axis)); the camera's
    // viewing matrix. Points into matrix16.
    float* get_matrix();
    // Local-to-parent 4x4 (columns x, y, z, o), for glMultMatrixf. Points into
    // matrix16.
    float* get_reverse();
    // Parent-to-local rotation (rows are the axes), into matrix3.
    zox_matrix3& get_matrix3();
    // Local-to-parent rotation (columns are the axes), into matrix3.
    zox_matrix3& get_reverse3();
    // Turns the two other axes about one of the frame's own axes (used as stored,
    // so it must be unit length); any other axis value changes nothing.
    void rotate_axis(zox_axis axis, float angle);
    // Turns all three axes about the direction v; v is not normalized.
    void rotate_axis(zox_point v, float angle);
};

#endif
