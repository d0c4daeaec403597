/*
 * Checks the vector, matrix, quaternion, plane and coordinate frame types against hand-worked
 * results, and fixes their memory layout at compile time. Values that floats hold exactly are
 * compared with ==, and results of trigonometry or division mostly with a tolerance. Many cases
 * pin down side effects callers must allow for: the angle and axis matrix constructor normalizes
 * its argument, and a frame's getters rewrite one buffer. Each test builds its own objects; the
 * shared state changed here is zox_quat::epsilon, which its test puts back.
 */
#include <zox/math.h>

#include "support/numbers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

// The layouts are part of the interface: OpenGL reads these as float arrays.
static_assert(sizeof(zox_point) == 3 * sizeof(float), "zox_point is three floats");
// With 4-byte floats, z at offset 8 leaves room for exactly x and y before it, so a pointer to x
// can be read as three consecutive floats.
static_assert(offsetof(zox_point, x) == 0 && offsetof(zox_point, z) == 8, "x, y, z in order");
static_assert(sizeof(zox_matrix3) == 9 * sizeof(float), "zox_matrix3 is nine floats");
static_assert(sizeof(zox_quat) == 4 * sizeof(float), "zox_quat is four floats");
static_assert(offsetof(zox_quat, w) == 0, "scalar first");

using zox_test::near3;
using zox_test::PI;

namespace {

::testing::AssertionResult nearq(const zox_quat& got, const zox_quat& want, float tol = 1e-5f) {
    // Compares component by component, so q and -q count as different although they stand for the
    // same rotation. A tolerance of 0 asks for equal values, and a NaN in either operand fails
    // because its comparison is false.
    if (std::fabs(got.w - want.w) <= tol && std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol &&
        std::fabs(got.z - want.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.w << ", " << got.x << ", " << got.y << ", " << got.z << ") != ("
                                         << want.w << ", " << want.x << ", " << want.y << ", " << want.z << ")";
}

}  // namespace

// --- vectors -------------------------------------------------------------------

TEST(Point, ConstructionAndConstants) {
    EXPECT_TRUE(zox_point() == zox_point(0, 0, 0));
    // The fourth value must not leak into the point: the array constructor takes the first three.
    const float v[4] = {1, 2, 3, 99};
    EXPECT_TRUE(zox_point(v) == zox_point(1, 2, 3));
    EXPECT_TRUE(zox_point::ZERO == zox_point(0, 0, 0));
    EXPECT_TRUE(zox_point::ONE == zox_point(1, 1, 1));
    EXPECT_TRUE(zox_point::IDENTITY_X == zox_point(1, 0, 0));
    EXPECT_TRUE(zox_point::IDENTITY_Y == zox_point(0, 1, 0));
    EXPECT_TRUE(zox_point::IDENTITY_Z == zox_point(0, 0, 1));
}

TEST(Point, IndexBeyondTwoIsX) {
    zox_point p(1, 2, 3);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 3);
    // Comparing addresses proves that the operator returns a reference to x itself and not a copy
    // of its value. 0xFFFFFFFF is what an index of -1 becomes as unsigned.
    for (unsigned i : {3u, 100u, 0xFFFFFFFFu}) EXPECT_EQ(&p[i], &p.x) << i;
    p[7] = 9;
    EXPECT_EQ(p.x, 9);
    EXPECT_EQ(p(), &p.x);
}

TEST(Point, Arithmetic) {
    zox_point a(1, 2, 3), b(4, 5, 6);
    EXPECT_TRUE(a + b == zox_point(5, 7, 9));
    EXPECT_TRUE(b - a == zox_point(3, 3, 3));
    EXPECT_TRUE(-a == zox_point(-1, -2, -3));
    EXPECT_TRUE(a * 2 == zox_point(2, 4, 6));
    zox_point c = a;
    // The address shows that += returns the object itself, so it can be chained; an equal copy
    // would fail here.
    EXPECT_EQ(&(c += b), &c);
    EXPECT_TRUE(c == zox_point(5, 7, 9));
    c -= b;
    EXPECT_TRUE(c == a);
    c *= 3;
    EXPECT_TRUE(c == zox_point(3, 6, 9));
    EXPECT_EQ(a.dot(b), 32);
}

TEST(Point, EqualityIsExact) {
    zox_point sum(0, 0, 0);
    for (int i = 0; i < 10; ++i) sum += zox_point(0.1f, 0, 0);
    EXPECT_FALSE(sum == zox_point(1.0f, 0, 0)) << "ten float additions of 0.1 do not give 1";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN is unequal to itself, so a point holding one is not even equal to itself. Code that
    // searches with == cannot find such a point.
    zox_point n(nan, 0, 0);
    EXPECT_FALSE(n == n);
}

TEST(Point, CrossIsRightHanded) {
    EXPECT_TRUE(zox_point::IDENTITY_X.cross(zox_point::IDENTITY_Y) == zox_point::IDENTITY_Z);
    EXPECT_TRUE(zox_point::IDENTITY_Y.cross(zox_point::IDENTITY_X) == zox_point(0, 0, -1));
    EXPECT_TRUE(zox_point::IDENTITY_Y.cross(zox_point::IDENTITY_Z) == zox_point::IDENTITY_X);
}

TEST(Point, LengthAndNormalize) {
    zox_point p(3, 0, 4);
    EXPECT_EQ(p.len2(), 25);
    EXPECT_EQ(p.len(), 5);
    p.normalize();
    // 3/5 and 4/5 have no exact float form, so the tolerance allows about one rounding step (6e-8
    // at these sizes).
    EXPECT_TRUE(near3(p, zox_point(0.6f, 0, 0.8f), 1e-7f));
    EXPECT_NEAR(p.len(), 1.0f, 1e-6f);
}

// --- matrices ------------------------------------------------------------------

TEST(Matrix3, IdentityAndReset) {
    zox_matrix3 m;
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], id[i]);
    // Starts from nine values that differ from the identity in all but the first, so a reset that
    // skipped an element would show.
    zox_matrix3 r(1, 2, 3, 4, 5, 6, 7, 8, 9);
    r.reset();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[i], id[i]);
    EXPECT_TRUE(m * zox_point(1, 2, 3) == zox_point(1, 2, 3));
}

TEST(Matrix3, StorageIsColumnMajor) {
    zox_matrix3 cols(zox_point(1, 2, 3), zox_point(4, 5, 6), zox_point(7, 8, 9));
    // Multiplying by a unit vector picks out one column, so the three-point constructor stores its
    // points as columns, one after the other in m.
    EXPECT_TRUE(cols * zox_point(1, 0, 0) == zox_point(1, 2, 3));
    EXPECT_TRUE(cols * zox_point(0, 1, 0) == zox_point(4, 5, 6));
    zox_matrix3 values(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const float raw[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    zox_matrix3 from_array(raw);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(values.m[i], cols.m[i]);
        EXPECT_EQ(from_array.m[i], raw[i]);
    }
    // Row 0 of M * v uses m0, m3, m6.
    EXPECT_TRUE(values * zox_point(1, 1, 1) == zox_point(12, 15, 18));
    // As with points, an index past the end falls back to the first element; it does not clamp to
    // the last.
    EXPECT_EQ(&values[9], &values.m[0]);
    EXPECT_EQ(&values[1000], &values.m[0]);
    EXPECT_EQ(values(), values.m);
}

TEST(Matrix3, ProductAppliesRightOperandFirst) {
    // The axes are named variables because the matrix constructor writes the normalized axis back
    // into its argument.
    zox_point z(0, 0, 1), x(1, 0, 0);
    zox_matrix3 rz(PI / 2, z);  // x -> y
    zox_matrix3 rx(PI / 2, x);  // y -> z
    // rx * rz sends x to y (rz first) and then y to z.
    EXPECT_TRUE(near3((rx * rz) * zox_point(1, 0, 0), zox_point(0, 0, 1)));
    // In the other order rx comes first and leaves x where it is, then rz turns it to y. The
    // different result shows that the order of the operands matters.
    EXPECT_TRUE(near3((rz * rx) * zox_point(1, 0, 0), zox_point(0, 1, 0)));
}

TEST(Matrix3, InPlaceProductFormsFullResultFirst) {
    zox_matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
    // The expected product is taken before a changes. In a *= a both operands are the target, so
    // storing elements while still reading them would spoil the later sums.
    zox_matrix3 want = a * a;
    a *= a;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.m[i], want.m[i]) << i;
    // A hand-checked element: row 0, column 0 of A*A = 1*1 + 4*2 + 7*3.
    EXPECT_EQ(want.m[0], 30);
}

TEST(Matrix3, ElementwiseAndTranspose) {
    // b is the identity, which gives the numbers below: s.m[0] = 1 + 1, s.m[1] = 2 + 0, d.m[4] = 5
    // - 1 and k.m[8] = 9 * 2.
    zox_matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9), b;
    zox_matrix3 s = a + b, d = a - b, k = a * 2.0f;
    EXPECT_EQ(s.m[0], 2);
    EXPECT_EQ(s.m[1], 2);
    EXPECT_EQ(d.m[4], 4);
    EXPECT_EQ(k.m[8], 18);
    // Adding and subtracting b and scaling by 1 cancel exactly for small whole numbers, so the
    // transpose below still starts from 1 to 9.
    a += b;
    a -= b;
    a *= 1.0f;
    a.transpose();
    const float t[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.m[i], t[i]);
}

TEST(Matrix3, RotationAboutAxis) {
    struct Case {
        float angle;
        zox_point axis, v, want;
    } cases[] = {
        {PI / 2, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {PI / 2, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {PI / 2, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {PI, {0, 0, 5}, {1, 0, 0}, {-1, 0, 0}},
        {0, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        // The case is const and the constructor normalizes the axis it is given, so it gets a
        // copy.
        zox_point axis = c.axis;
        zox_matrix3 r(c.angle, axis);
        EXPECT_TRUE(near3(r * c.v, c.want)) << c.axis.x << c.axis.y << c.axis.z;
        EXPECT_NEAR(axis.len(), 1.0f, 1e-6f) << "the caller's axis is normalized";
    }
    zox_point axis(0, 0, 5);
    zox_matrix3 r(0.3f, axis);
    EXPECT_TRUE(axis == zox_point(0, 0, 1));

    // Agrees with Rodrigues' formula on an oblique axis (the y-replaced branch).
    zox_point a(0.3f, 0.5f, -0.8f), v(0.2f, -1.5f, 0.7f);
    // This must come before the formula: the constructor makes a unit length, and Rodrigues'
    // formula holds only for a unit axis.
    zox_matrix3 m(1.1f, a);
    const float c = std::cos(1.1f), s = std::sin(1.1f);
    zox_point want = v * c + a.cross(v) * s + a * (a.dot(v) * (1 - c));
    EXPECT_TRUE(near3(m * v, want));
}

// --- quaternions ---------------------------------------------------------------

TEST(Quat, IdentityAndProducts) {
    zox_quat id;
    EXPECT_TRUE(nearq(id, zox_quat::IDENTITY, 0));
    EXPECT_TRUE(near3(zox_quat::IDENTITY * zox_point(3, -2, 5), zox_point(3, -2, 5), 0));
    // q is not of unit length (its squares add up to 0.63), so the identity must leave any
    // quaternion unchanged, not just rotations.
    zox_quat q(0.3f, 0.1f, -0.7f, 0.2f);
    EXPECT_TRUE(nearq(q * zox_quat::IDENTITY, q, 0));
    EXPECT_TRUE(nearq(zox_quat::IDENTITY * q, q, 0));
    // A quaternion holds half the angle, so cos and sin of PI / 4 make a quarter turn. Two of them
    // make a half turn, which sends x to -x.
    const float h = std::cos(PI / 4);
    zox_quat r(h, 0, 0, std::sin(PI / 4));
    EXPECT_TRUE(near3((r * r) * zox_point(1, 0, 0), zox_point(-1, 0, 0)));
    // p (x) q rotates by q first.
    zox_quat qz(PI / 2, zox_point(0, 0, 1)), qx(PI / 2, zox_point(1, 0, 0));
    EXPECT_TRUE(near3((qx * qz) * zox_point(1, 0, 0), zox_point(0, 0, 1)));
}

TEST(Quat, AngleAxisDoesNotNormalize) {
    zox_quat q(PI / 2, zox_point(0, 0, 1));
    EXPECT_TRUE(near3(q * zox_point(1, 0, 0), zox_point(0, 1, 0)));
    zox_quat q2(PI / 2, zox_point(0, 0, 2));
    // The axis of length 2 gives (0.707, 0, 0, 1.414), whose squares add up to 2.5 instead of 1.
    // Callers must pass a unit axis here, unlike with the matrix constructor.
    EXPECT_GT(std::fabs(q2.norm() - 1), 0.5f);
    EXPECT_FALSE(near3(q2 * zox_point(1, 0, 0), zox_point(0, 1, 0), 1e-3f));
}

TEST(Quat, NormsAndInverses) {
    // norm() is the sum of the squares without a square root: 4 here, not 2.
    EXPECT_EQ(zox_quat(1, 1, 1, 1).norm(), 4);
    // The inverse divides the conjugate by the norm: 2 / 4 = 0.5. Zero has no inverse and comes
    // back as zero, with no division by zero.
    EXPECT_TRUE(nearq(zox_quat(2, 0, 0, 0).inverse(), zox_quat(0.5f, 0, 0, 0), 0));
    EXPECT_TRUE(nearq(zox_quat::ZERO.inverse(), zox_quat::ZERO, 0));
    // unit_inverse() skips that division, so it is an inverse only for unit quaternions: 2 stays 2
    // where inverse() gives 0.5.
    EXPECT_TRUE(nearq(zox_quat(2, 0, 0, 0).unit_inverse(), zox_quat(2, 0, 0, 0), 0));
    EXPECT_TRUE(nearq(zox_quat(1, 2, 3, 4).conjugate(), zox_quat(1, -2, -3, -4), 0));
    EXPECT_EQ(zox_quat(1, 2, 3, 4).dot(zox_quat(1, 1, 1, 1)), 10);
    zox_quat a(1, 2, 3, 4), b(4, 3, 2, 1);
    EXPECT_TRUE(nearq(a + b, zox_quat(5, 5, 5, 5), 0));
    EXPECT_TRUE(nearq(a - b, zox_quat(-3, -1, 1, 3), 0));
    EXPECT_TRUE(nearq(a * 2.0f, zox_quat(2, 4, 6, 8), 0));
    EXPECT_TRUE(nearq(-a, zox_quat(-1, -2, -3, -4), 0));
}

TEST(Quat, ExpAndLog) {
    // exp() ignores the scalar part: a w of 7 does not scale the result by e^7.
    EXPECT_TRUE(nearq(zox_quat(7, 0, 0, 0).exp(), zox_quat(1, 0, 0, 0), 0));
    zox_quat e = zox_quat(0, PI, 0, 0).exp();
    EXPECT_NEAR(e.w, -1, 1e-6f);
    EXPECT_EQ(e.x, PI) << "sin(pi) is below epsilon, so the vector part is kept";
    EXPECT_TRUE(nearq(zox_quat::IDENTITY.log(), zox_quat(0, 0, 0, 0), 0));
    EXPECT_TRUE(nearq(zox_quat(std::cos(0.5f), std::sin(0.5f), 0, 0).log(), zox_quat(0, 0.5f, 0, 0)));
    // The lengths stay below pi because log() can only recover an angle within half a turn; a
    // longer vector would come back as a different one.
    for (float len : {0.01f, 0.2f, 1.0f, 2.0f, 3.0f}) {
        zox_point dir(0.48f, -0.6f, 0.64f);  // unit length
        zox_quat q(0, dir.x * len, dir.y * len, dir.z * len);
        EXPECT_TRUE(nearq(q.exp().log(), q, 2e-4f)) << len;
    }
    // epsilon is the application's to change.
    const float saved = zox_quat::epsilon;
    // No sine reaches 2, so exp() now takes its small-sine branch and keeps x at 0.5 instead of
    // sin(0.5), about 0.479.
    zox_quat::epsilon = 2.0f;
    EXPECT_TRUE(nearq(zox_quat(0, 0.5f, 0, 0).exp(), zox_quat(std::cos(0.5f), 0.5f, 0, 0)));
    // epsilon is static, so a value left behind would change the quaternion tests that run later.
    // The EXPECT above does not end the test on failure, so this line is still reached.
    zox_quat::epsilon = saved;
}

TEST(Quat, RotationMatrixLayout) {
    zox_quat q(PI / 2, zox_point(0, 0, 1));
    zox_matrix3 m;
    q.to_rotation_matrix(m);
    // Column 0 is the image of x: (0, 1, 0).
    EXPECT_NEAR(m.m[0], 0, 1e-6f);
    // Elements 1 and 3 have opposite signs, so a transposed matrix, which is the reverse rotation,
    // would fail. Column 1 starts at element 3 and is the image of y, (-1, 0, 0).
    EXPECT_NEAR(m.m[1], 1, 1e-6f);
    EXPECT_NEAR(m.m[3], -1, 1e-6f);
}

// --- planes --------------------------------------------------------------------

TEST(Plane, CreateOrientationAndOffset) {
    struct Case {
        zox_point a, b, c, normal;
        float d;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0},
        {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {0, 0, 1}, -5},
    };
    // The normal follows (b - a) x (c - a), so swapping two corners flips it, as the second and
    // third cases show. d is minus the normal's dot product with a corner: -5 for the plane z = 5.
    for (const Case& c : cases) {
        zox_plane p(c.a, c.b, c.c);
        EXPECT_TRUE(near3(p.normal, c.normal, 0));
        EXPECT_EQ(p.d, c.d);
    }
    zox_plane p(zox_point(0, 0, 5), zox_point(1, 0, 5), zox_point(0, 1, 5));
    // 1 * 8 - 5 = 3: the distance is signed, and positive on the side the normal points to.
    EXPECT_EQ(p.dist(zox_point(7, 3, 8)), 3);
}

TEST(Plane, OnThePlaneIsOut) {
    zox_plane p;
    EXPECT_TRUE(p.normal == zox_point::ZERO);
    p.create(zox_point(0, 0, 0), zox_point(1, 0, 0), zox_point(0, 1, 0));
    // SIDE_IN needs a distance strictly above zero. There is no tolerance band: 1e-6 is already
    // in, and exactly 0 is out.
    EXPECT_EQ(p.which_side(zox_point(5, 5, 0)), SIDE_OUT);
    EXPECT_EQ(p.which_side(zox_point(5, 5, 1e-6f)), SIDE_IN);
    EXPECT_EQ(p.which_side(zox_point(5, 5, -1)), SIDE_OUT);
    zox_plane copy(p);
    zox_plane assigned;
    assigned = p;
    EXPECT_TRUE(copy.normal == p.normal && copy.d == p.d && assigned.normal == p.normal);
}

// --- coordinate frames ---------------------------------------------------------

TEST(Coordsys, DefaultFrameGivesIdentities) {
    zox_coordsys f;
    float* m = f.get_matrix();
    // The diagonal of a 4x4 array lies at 0, 5, 10 and 15, that of the 3x3 one below at 0, 4 and
    // 8.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    m = f.get_reverse();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    zox_matrix3& r = f.get_matrix3();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[i], (i % 4 == 0) ? 1.0f : 0.0f) << i;
}

TEST(Coordsys, TranslationAndInverse) {
    zox_coordsys f(zox_point(1, 2, 3));
    float fwd[16];
    const float* m = f.get_matrix();
    // The forward matrix has to be copied out, because get_reverse() below overwrites the same
    // buffer.
    for (int i = 0; i < 16; ++i) fwd[i] = m[i];
    // get_matrix() takes parent coordinates to local ones, so the origin appears negated; the
    // reverse matrix carries it as it is.
    EXPECT_EQ(fwd[12], -1);
    EXPECT_EQ(fwd[13], -2);
    EXPECT_EQ(fwd[14], -3);
    const float* rev = f.get_reverse();
    EXPECT_EQ(rev[12], 1);
    EXPECT_EQ(rev[13], 2);
    EXPECT_EQ(rev[14], 3);
    EXPECT_EQ(m, rev) << "both write the frame's one 16-float buffer";
    // Multiplies the two column-major matrices, row r of the first by column c of the second; the
    // product must be the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += fwd[4 * k + r] * rev[4 * c + k];
            EXPECT_NEAR(s, r == c ? 1 : 0, 1e-6f);
        }
}

TEST(Coordsys, MatricesOfARotatedFrame) {
    zox_coordsys f(zox_point(5, 0, 0), zox_point(0, 0, -1), zox_point(0, 1, 0), zox_point(1, 0, 0));
    const float* m = f.get_matrix();
    // Rows are x, y, z; the parent point o + x maps to local (1, 0, 0).
    zox_point p(5, 0, -1);
    zox_point local(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                    m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    EXPECT_TRUE(near3(local, zox_point(1, 0, 0)));
    // The 3x3 matrix turns without moving, so the caller subtracts the origin first.
    EXPECT_TRUE(near3(f.get_matrix3() * (p - f.origin), zox_point(1, 0, 0)));
    EXPECT_TRUE(near3(f.get_reverse3() * zox_point(1, 0, 0), zox_point(0, 0, -1)));
}

TEST(Coordsys, UpdateVectorsOrthonormalizes) {
    zox_coordsys f(zox_point(), zox_point(2, 0, 0), zox_point(0, 3, 0), zox_point(0, 0, 4));
    // Called for its side effect: fetching the matrix also orthonormalizes the frame's own axes.
    f.get_matrix3();
    EXPECT_TRUE(f.x_axis == zox_point(1, 0, 0));
    EXPECT_TRUE(f.y_axis == zox_point(0, 1, 0));
    EXPECT_TRUE(f.z_axis == zox_point(0, 0, 1));
    // The x passed in has no influence: x is rebuilt as y x z = (1, 0, 0), and y then becomes z x
    // x = (0, 1, 0), which removes its lean towards z.
    zox_coordsys g(zox_point(), zox_point(9, 9, 9), zox_point(0, 1, 1), zox_point(0, 0, 1));
    g.update_vectors();
    EXPECT_TRUE(near3(g.x_axis, zox_point(1, 0, 0), 0));
    EXPECT_TRUE(near3(g.y_axis, zox_point(0, 1, 0), 0));
    EXPECT_TRUE(g.origin == zox_point::ZERO);
}

TEST(Coordsys, RotateAboutOwnAxes) {
    struct Case {
        zox_axis axis;
        zox_point x, y, z;
    } cases[] = {
        {AXIS_Z, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {AXIS_X, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {AXIS_Y, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        zox_coordsys f;
        f.rotate_axis(c.axis, PI / 2);
        EXPECT_TRUE(near3(f.x_axis, c.x)) << c.axis;
        EXPECT_TRUE(near3(f.y_axis, c.y)) << c.axis;
        EXPECT_TRUE(near3(f.z_axis, c.z)) << c.axis;
    }
    zox_coordsys f;
    // A value that names none of the axes must leave the frame exactly as it was.
    f.rotate_axis(static_cast<zox_axis>(3), PI / 2);
    EXPECT_TRUE(f.x_axis == zox_point::IDENTITY_X && f.y_axis == zox_point::IDENTITY_Y &&
                f.z_axis == zox_point::IDENTITY_Z);
}

TEST(Coordsys, RotateAboutDirectionDoesNotNormalize) {
    zox_coordsys f;
    f.rotate_axis(zox_point(0, 2, 0), PI / 2);
    // The direction of length 2 gives the quaternion (0.707, 0, 1.414, 0). Then x becomes 1 - 2 *
    // 2 = -3 and z becomes -2 * 0.707 * 1.414 = -2, so the axis is stretched as well as turned.
    EXPECT_TRUE(near3(f.x_axis, zox_point(-3, 0, -2)));
    EXPECT_GT(f.x_axis.len(), 1.5f);
    zox_coordsys g;
    g.rotate_axis(zox_point(0, 1, 0), PI / 2);
    EXPECT_TRUE(near3(g.z_axis, zox_point(1, 0, 0)));
    EXPECT_TRUE(g.origin == zox_point::ZERO);
}

TEST(Coordsys, ResultsShareTheFramesBuffers) {
    zox_coordsys f(zox_point(), zox_point(0, 1, 0), zox_point(-1, 0, 0), zox_point(0, 0, 1));
    zox_matrix3& fwd = f.get_matrix3();
    // Copied by value, since fwd changes with the next call. Element 3 is x_axis.y = 1 in the
    // forward matrix and y_axis.x = -1 in the reverse one.
    const float row0 = fwd.m[3];
    zox_matrix3& rev = f.get_reverse3();
    EXPECT_EQ(&fwd, &rev);
    EXPECT_EQ(fwd.m[3], -row0) << "the earlier reference shows the later result";
}

TEST(Coordsys, SetCoordsysSetsOriginOrAxes) {
    zox_coordsys f;
    f.set_coordsys(zox_point(1, 2, 3));
    EXPECT_TRUE(f.origin == zox_point(1, 2, 3));
    // The three-point overload replaces the axes and keeps the origin set above, just as the
    // one-point overload sets the origin alone.
    f.set_coordsys(zox_point(0, 0, 1), zox_point(0, 1, 0), zox_point(-1, 0, 0));
    EXPECT_TRUE(f.x_axis == zox_point(0, 0, 1));
    EXPECT_TRUE(f.z_axis == zox_point(-1, 0, 0));
    EXPECT_TRUE(f.origin == zox_point(1, 2, 3));
    zox_coordsys copy(f);
    EXPECT_TRUE(copy.x_axis == f.x_axis && copy.origin == f.origin);
    zox_coordsys assigned;
    assigned = f;
    EXPECT_TRUE(assigned.z_axis == f.z_axis);
}
