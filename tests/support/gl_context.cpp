/*
 * Compares pixels within a tolerance, and gives each GL test a current context in a known state
 * before its body runs.
 */
#include "support/gl_context.h"

namespace zox_test {

::testing::AssertionResult pixel_near(rgba got, rgba want, int tol) {
    // The bytes are widened to int, so differences may go negative: with tol 2, 10 against 12
    // passes and 10 against 13 fails.
    auto off = [tol](int a, int b) { return a - b > tol || b - a > tol; };
    if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b) || off(got.a, want.a))
        return ::testing::AssertionFailure()
               << "pixel (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ", " << int(got.a)
               << ") is not within " << tol << " of (" << int(want.r) << ", " << int(want.g) << ", " << int(want.b)
               << ", " << int(want.a) << ")";
    return ::testing::AssertionSuccess();
}

void GLTest::SetUp() {
    std::string why;
    // A failed ASSERT_TRUE returns from SetUp, so reset_gl_state never runs without a context.
    ASSERT_TRUE(ensure_gl(&why)) << "no headless OpenGL context: " << why;
    reset_gl_state();
}

}  // namespace zox_test
