// GoogleTest side of the headless OpenGL support: a test that needs GL derives
// its fixture from zox_test::GLTest, which fails (never skips) when no context
// can be had.
#ifndef ZOX_TEST_GL_CONTEXT_H
#define ZOX_TEST_GL_CONTEXT_H

#include "support/headless_gl.h"

#include <gtest/gtest.h>

namespace zox_test {

// |a - b| <= tol on each of r, g, b, a.
::testing::AssertionResult pixel_near(rgba got, rgba want, int tol = 2);

class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace zox_test

#endif
