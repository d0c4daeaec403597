// Proves that real rendering works on this machine: a lit, coloured triangle in
// the headless context, read back.
#include "support/gl_context.h"

#include <gtest/gtest.h>

using zox_test::read_pixel;
using zox_test::rgba;

class Render : public zox_test::GLTest {};

TEST_F(Render, LitColouredTriangle) {
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float ambient[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    const float dir[4] = {0, 0, 1, 0};  // straight at the viewer-facing triangle
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    const float red[4] = {0.8f, 0.2f, 0.1f, 1}, black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, red);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glVertex3f(-0.8f, -0.8f, 0);
    glVertex3f(0.8f, -0.8f, 0);
    glVertex3f(0, 0.8f, 0);
    glEnd();
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(zox_test::pixel_near(read_pixel(32, 24), rgba{204, 51, 25, 255}));
    EXPECT_TRUE(zox_test::pixel_near(read_pixel(1, 62), rgba{0, 0, 0, 255})) << "corner is clear";

    // Turned away from the light, the same triangle is black.
    glClear(GL_COLOR_BUFFER_BIT);
    const float away[4] = {0, 0, -1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, away);
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glVertex3f(-0.8f, -0.8f, 0);
    glVertex3f(0.8f, -0.8f, 0);
    glVertex3f(0, 0.8f, 0);
    glEnd();
    EXPECT_TRUE(zox_test::pixel_near(read_pixel(32, 24), rgba{0, 0, 0, 255}));
}
