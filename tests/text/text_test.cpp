// Bitmap-font text drawn in the headless context and read back.
#include <zox/foundation.h>
#include <zox/text.h>

#include "support/gl_context.h"
#include "support/test_util.h"
#include "text/glyphs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const int S = zox_test::GL_SURFACE_SIZE;
const char* const FACE = "DejaVu Sans";

// What was drawn: the lit pixels and their bounding box (x0, y0 bottom left).
struct drawn {
    // Four bytes per pixel, rows from the bottom up: pixel (x, y) starts at (y * S + x) * 4.
    std::vector<uint8_t> pixels;
    int lit = 0;
    // The box starts inside out, so the first lit pixel sets all four sides through min and max.
    // With nothing lit it stays that way, so check lit before using the box.
    int x0 = S, y0 = S, x1 = -1, y1 = -1;
    // Lit pixels of row y.
    int row_count(int y) const {
        int n = 0;
        // Adds 1 for each pixel whose red byte is above 127. Red is enough because the fixture
        // draws in white.
        for (int x = 0; x < S; ++x) n += pixels[(y * S + x) * 4] > 127;
        return n;
    }
};

drawn grab() {
    drawn d;
    d.pixels = zox_test::read_pixels(0, 0, S, S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
            if (d.pixels[(y * S + x) * 4] > 127) {
                ++d.lit;
                d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
                d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
            }
    return d;
}

// Fills out with window coordinates x, y, z and w, not with the coordinates that were given to
// glRasterPos.
void raster_pos(float out[4]) { glGetFloatv(GL_CURRENT_RASTER_POSITION, out); }

// A list at name that fills the viewport white: drawing anything means it ran.
void make_sentinel(GLuint name) {
    // GL_COMPILE stores the quad without drawing it, so making a sentinel leaves the picture as it
    // was.
    glNewList(name, GL_COMPILE);
    glBegin(GL_QUADS);
    glVertex3f(0, 0, -1);
    glVertex3f(S, 0, -1);
    glVertex3f(S, S, -1);
    glVertex3f(0, S, -1);
    glEnd();
    glEndList();
}

class Text : public zox_test::GLTest {
protected:
    // The base SetUp has to run first, since the calls after it need a current GL context.
    void SetUp() override {
        zox_test::GLTest::SetUp();
        zox_test::reset_gl_state(S);
        // One unit per pixel, so raster positions are window pixels.
        glMatrixMode(GL_PROJECTION);
        // glOrtho multiplies the current matrix, so this relies on reset_gl_state leaving the
        // projection at identity. The range -10 to 10 keeps depth -1, where text is placed, in
        // view.
        glOrtho(0, S, 0, S, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        // OpenGL latches the bitmap colour when the raster position is set, so white must be
        // current before a test positions any text.
        glColor3f(1, 1, 1);
    }
    // Wipes the pixels between two draws of one test; the raster position stays where it was.
    void clear() { glClear(GL_COLOR_BUFFER_BIT); }
};

TEST_F(Text, GlyphListsCoverCharacters32To127AndTheDestructorDeletesThem) {
    // Names below the font are taken first, so a stray list below it would show.
    const GLuint below = glGenLists(40);
    uint32_t base = 0;
    {
        zox_text text(4, 3, FACE, 16);
        base = text.list_base;
        // glGenLists creates empty lists at once, so these 40 names would pass glIsList. They are
        // freed before the check of base - 1, which would otherwise fail with nothing wrong in the
        // font.
        glDeleteLists(below, 40);
        ASSERT_NE(base, 0u);
        // Character c has list base + c - 32, so the space is at base and 127 at base + 95.
        for (uint32_t i = 0; i < 96; ++i) EXPECT_TRUE(glIsList(base + i)) << "character " << i + 32;
        EXPECT_FALSE(glIsList(base - 1));
        EXPECT_FALSE(glIsList(base + 96));
    }
    for (uint32_t i = 0; i < 96; ++i) EXPECT_FALSE(glIsList(base + i)) << "character " << i + 32;
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Text, PrintDrawsTheSamePixelsAsItsGlyphListsOneByOne) {
    zox_text text(4, 3, FACE, 16);
    ASSERT_NE(text.list_base, 0u);
    text.print(20, 100, "FPS: %d", 60);
    float after_print[4];
    raster_pos(after_print);
    const drawn printed = grab();

    clear();
    // Starts at the point print is given, at depth -1, so the two runs can be compared pixel by
    // pixel.
    glRasterPos3f(20, 100, -1);
    for (const char* p = "FPS: 60"; *p; ++p) glCallList(text.list_base + *p - 32);
    float after_lists[4];
    raster_pos(after_lists);
    const drawn listed = grab();

    EXPECT_GT(printed.lit, 50);
    EXPECT_EQ(printed.pixels, listed.pixels);
    EXPECT_EQ(after_print[0], after_lists[0]);
    EXPECT_EQ(after_print[1], after_lists[1]);
    // "FPS: 60" has 7 characters; ending beyond 20 + 35 = 55 means they advance more than 5 pixels
    // on average.
    EXPECT_GT(after_print[0], 20 + 7 * 5) << "every glyph advances the raster position";
    EXPECT_EQ(after_print[1], 100) << "text runs along the baseline";
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Text, GlyphsSitOnTheBaselineUprightFromTheRasterPosition) {
    zox_text text(4, 3, FACE, 24);
    // F: its top bar is wider than its foot, and it stands on the baseline just
    // right of the raster position.
    text.print(40, 100, "F");
    drawn f = grab();
    ASSERT_GT(f.lit, 0);
    EXPECT_EQ(f.y0, 100);
    EXPECT_GE(f.x0, 40);
    EXPECT_LE(f.x0, 44);
    EXPECT_GT(f.row_count(f.y1), 2 * f.row_count(f.y0)) << "rows are upside down";
    EXPECT_GE(f.y1 - f.y0 + 1, 14) << "a 24-pixel F is about 17 rows tall";
    EXPECT_LE(f.y1 - f.y0 + 1, 20);

    // g reaches below the baseline.
    clear();
    text.print(40, 100, "g");
    const drawn g = grab();
    ASSERT_GT(g.lit, 0);
    EXPECT_LT(g.y0, 100);
}

// Under a perspective projection the text starts where (x, y, -1) projects.
// glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 10) takes an eye-space point (x, y, z)
// to (x, y) / -z in normalized coordinates: a point at z = 0 would be clipped,
// and with the scene moved 3 back (-2, 1) lands at (-0.5, 0.25) only from
// depth -1 (from 0 it would land at (-2/3, 1/3)).
TEST_F(Text, PerspectiveTextStartsWhereItsPointAtDepthOneProjects) {
    zox_text text(4, 3, FACE, 24);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 10);
    glMatrixMode(GL_MODELVIEW);
    // Normalized coordinate n falls on window pixel (n + 1) / 2 * S. First case: depth 1 gives
    // (-0.5, -0.25), so S / 4 and 3 * S / 8. Second case: depth 3 + 1 = 4 gives (-2 / 4, 1 / 4),
    // so S / 4 and 5 * S / 8.
    const struct {
        const char* what;
        float back, x, y;  // the modelview moves the scene `back` along -z
        int wx, wy;        // window position of (x, y, -1), from the formula above
    } cases[] = {
        {"eye space", 0, -0.5f, -0.25f, S / 4, 3 * S / 8},
        {"moved back 3", 3, -2, 1, S / 4, 5 * S / 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        // Without this reset the translations of successive cases would add up.
        glLoadIdentity();
        glTranslatef(0, 0, -c.back);
        text.print(c.x, c.y, "F");
        // OpenGL ignores bitmaps while the raster position is invalid, so a clipped start is
        // reported here instead of as a blank picture.
        GLboolean valid = GL_FALSE;
        glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
        ASSERT_TRUE(valid) << "the position was clipped";
        const drawn f = grab();
        ASSERT_GT(f.lit, 0);
        EXPECT_NEAR(f.y0, c.wy, 1) << "F stands on the baseline";
        EXPECT_GE(f.x0, c.wx - 1);
        EXPECT_LE(f.x0, c.wx + 4);
    }
}

TEST_F(Text, EveryVisibleGlyphDrawsAndTheSpaceOnlyAdvances) {
    zox_text text(4, 3, FACE, 16);
    // Runs from '!' to '~'. The space is checked separately below, and 127 is left out.
    for (int c = 33; c < 127; ++c) {
        clear();
        glRasterPos3f(100, 100, -1);
        glCallList(text.list_base + c - 32);
        EXPECT_GT(grab().lit, 0) << "character " << char(c);
    }
    clear();
    glRasterPos3f(100, 100, -1);
    glCallList(text.list_base + ' ' - 32);
    float pos[4];
    raster_pos(pos);
    EXPECT_EQ(grab().lit, 0);
    EXPECT_GT(pos[0], 100);
    EXPECT_EQ(pos[1], 100);
}

TEST_F(Text, NullFormatDrawsNothingAndLeavesTheRasterPosition) {
    zox_text text(4, 3, FACE, 16);
    // A position other than the one passed to print, so a print that moved it would show.
    glRasterPos3f(5, 7, -1);
    float before[4], after[4];
    raster_pos(before);
    text.print(100, 100, nullptr);
    raster_pos(after);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i], after[i]);
    EXPECT_EQ(grab().lit, 0);
}

TEST_F(Text, PrintRestoresTheListBase) {
    zox_text text(4, 3, FACE, 16);
    // The list base is global GL state: if print left its own value behind, a caller's next
    // glCallLists would run the wrong lists.
    glListBase(777);
    text.print(10, 10, "x = %d", 3);
    GLint base = 0;
    glGetIntegerv(GL_LIST_BASE, &base);
    EXPECT_EQ(base, 777);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

TEST_F(Text, CodesWithoutAGlyphCallNoListOutsideTheFont) {
    const GLuint below = glGenLists(40);  // so that base - 31 is a valid name
    zox_text text(4, 3, FACE, 16);
    const uint32_t base = text.list_base;
    // Keeps the lowest sentinel name, base - 32 + 1, at 1 or more, as 0 is not a valid list name.
    ASSERT_GE(base, 32u);
    // 31 and 128 are the codes just outside the font: they would map to base - 1 and base + 96.
    const int codes[] = {1, 10, 31, 128, 200, 255};
    for (int c : codes) make_sentinel(base - 32 + c);

    text.print(50, 100, "A");
    const drawn plain = grab();
    clear();
    // The literal is split before the A because a hex escape takes in every hex digit that
    // follows: "\x1fA" would be read as one code.
    text.print(50, 100,
               "\x01\x0a\x1f"
               "A\x80\xc8\xff");
    const drawn mixed = grab();
    EXPECT_GT(plain.lit, 0);
    EXPECT_EQ(mixed.pixels, plain.pixels);

    for (int c : codes) glDeleteLists(base - 32 + c, 1);
    // Some of these names may already be gone with the sentinels; glDeleteLists ignores names that
    // have no list.
    glDeleteLists(below, 40);
}

TEST_F(Text, LongTextIsCutAt255Characters) {
    zox_text text(4, 3, FACE, 16);
    const std::string dots(400, '.');
    glRasterPos3f(0, 0, -1);
    // Builds the expected end by hand from 255 dots. The raster position goes on advancing past
    // the surface's edge, so it measures the length where pixels could not.
    for (int i = 0; i < 255; ++i) glCallList(text.list_base + '.' - 32);
    float want[4];
    raster_pos(want);
    text.print(0, 0, "%s", dots.c_str());
    float got[4];
    raster_pos(got);
    EXPECT_EQ(got[0], want[0]);
}

TEST_F(Text, SizeRatioAndFontlessObjects) {
    zox_text text;
    EXPECT_EQ(text.list_base, 0u);
    text.set_size(800, 600);
    EXPECT_EQ(text.size_ratio, 1.3333334f);

    zox_text no_height(800, 600, FACE, 0);
    EXPECT_EQ(no_height.list_base, 0u);
    EXPECT_EQ(no_height.size_ratio, 1.3333334f);
    zox_text no_name(4, 3, nullptr, 16);
    EXPECT_EQ(no_name.list_base, 0u);

    // Without a font, print must not reach the lists below 96 that others own.
    make_sentinel('A' - 32);
    // With list_base 0, 'A' would map to 0 + 65 - 32 = 33, the sentinel's name.
    no_height.print(10, 10, "A");
    EXPECT_EQ(grab().lit, 0);
    glDeleteLists('A' - 32, 1);
}

TEST_F(Text, BuildingAgainReplacesTheLists) {
    zox_text text(4, 3, FACE, 12);
    // Saved now because build_font may change list_base.
    const uint32_t first = text.list_base;
    text.print(10, 100, "H");
    const int small = grab().lit;
    clear();

    text.build_font(FACE, 32);
    const uint32_t second = text.list_base;
    ASSERT_NE(second, 0u);
    text.print(10, 100, "H");
    // Going from height 12 to 32 scales the area by about 7, so twice the lit pixels is a loose
    // bound.
    EXPECT_GT(grab().lit, 2 * small);

    // Whether or not the new set reuses the old names, exactly 96 remain.
    const uint32_t lo = std::min(first, second), hi = std::max(first, second) + 96;
    int lists = 0;
    // The range spans both sets. If they were at 1 and 97, names 1 to 192 are counted, and an
    // undeleted first set would give 192 instead of 96.
    for (uint32_t n = lo; n < hi; ++n) lists += glIsList(n) ? 1 : 0;
    EXPECT_EQ(lists, 96);

    // A null name or height 0 keeps the font.
    text.build_font(nullptr, 16);
    text.build_font(FACE, 0);
    EXPECT_EQ(text.list_base, second);
    EXPECT_TRUE(glIsList(second));
}

TEST_F(Text, SuccessfulBuildLogsNothing) {
    // Created before the font, so that messages from the build fall within the capture.
    zox_test::log_capture log(zox_logger::logger);
    zox_text text(4, 3, FACE, 16);
    EXPECT_EQ(log.text(), "");
}

TEST(FontMatch, BoldFaceOfTheNameOrTheDefaultFace) {
    std::string file, fallback, default_file;
    // index and embolden start at values the checks below reject, so a match that failed to set
    // them would not pass.
    int index = -1;
    bool embolden = true;
    ASSERT_TRUE(zox_glyphs::match_font(FACE, 16, &file, &index, &embolden));
    // The dot after Bold rules out other bold cuts, such as a file ending in BoldOblique.
    EXPECT_NE(file.find("DejaVuSans-Bold."), std::string::npos) << file;
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(embolden);

    ASSERT_TRUE(zox_glyphs::match_font("No Such Face At All", 16, &fallback, &index, &embolden));
    ASSERT_TRUE(zox_glyphs::match_font("sans-serif", 16, &default_file, &index, &embolden));
    EXPECT_EQ(fallback, default_file);
    EXPECT_TRUE(zox_test::file_exists(fallback));
}

TEST_F(Text, UnknownFaceNameStillDrawsWithTheDefaultFace) {
    zox_text text(4, 3, "No Such Face At All", 16);
    ASSERT_NE(text.list_base, 0u);
    text.print(10, 100, "Hello");
    EXPECT_GT(grab().lit, 0);
}

TEST_F(Text, UnreadableFontLeavesEmptyListsAndLogsOneLine) {
    zox_test::temp_dir dir;
    const std::string junk = dir.file("junk.ttf");
    zox_test::write_bytes(junk, std::string(300, 'x').data(), 300);
    // Two ways to fail: a file that does not exist, and one that opens but holds 300 bytes of 'x'
    // instead of a font.
    const std::string paths[] = {dir.file("missing.ttf"), junk};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        zox_test::log_capture log(zox_logger::logger);
        const GLuint base = glGenLists(96);
        EXPECT_FALSE(zox_glyphs::compile_glyph_lists(path.c_str(), 0, 16, false, base));
        const std::vector<std::string> lines = log.lines();
        // One line for the whole font, not one for each of its 96 characters.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];

        glRasterPos3f(100, 100, -1);
        for (uint32_t i = 0; i < 96; ++i) {
            EXPECT_TRUE(glIsList(base + i));
            glCallList(base + i);
        }
        float pos[4];
        raster_pos(pos);
        EXPECT_EQ(pos[0], 100) << "empty lists do not move the raster position";
        EXPECT_EQ(grab().lit, 0);
        glDeleteLists(base, 96);
    }
}

TEST_F(Text, SyntheticBoldThickensAFaceWithoutABoldCut) {
    std::string regular;
    int index = 0;
    bool embolden = false;
    ASSERT_TRUE(zox_glyphs::match_font(FACE, 16, &regular, &index, &embolden));
    // Take the regular cut beside the bold one the matcher picks.
    regular = regular.substr(0, regular.rfind('/') + 1) + "DejaVuSans.ttf";
    // The test depends on which fonts the machine has, so a missing regular cut skips it instead
    // of failing it.
    if (!zox_test::file_exists(regular)) GTEST_SKIP() << regular << " is not installed";
    const GLuint base = glGenLists(96);
    int lit[2];
    for (int bold = 0; bold < 2; ++bold) {
        // Both passes compile into the same 96 names; the second replaces the plain glyphs with
        // emboldened ones, so each pass must be drawn and counted before the next.
        ASSERT_TRUE(zox_glyphs::compile_glyph_lists(regular.c_str(), 0, 24, bold == 1, base));
        clear();
        glRasterPos3f(50, 100, -1);
        glCallList(base + 'I' - 32);
        lit[bold] = grab().lit;
    }
    EXPECT_GT(lit[1], lit[0]);
    glDeleteLists(base, 96);
}

}  // namespace
