// The GIF reader on files written by giflib's encoder (and patched by hand
// where the encoder cannot go): the first frame on the logical screen, colour
// tables, interlacing, transparency, cut files.
#include "textures/texture_loader.h"

#include "gif_ref.h"
#include "reader_fixture.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;
using gif_ref::rgb;

using reader_fixture::decoded;

decoded decode_bytes(const bytes_t& file) {
    zox_test::temp_dir dir;
    const std::string path = dir.file("a.gif");
    zox_test::write_bytes(path, file);
    return reader_fixture::decode(load_gif_rgba, path);
}

decoded decode(const gif_ref::file& f) {
    const bytes_t file = gif_ref::write(f);
    EXPECT_FALSE(file.empty()) << "giflib wrote nothing";
    return decode_bytes(file);
}

// RGBA of the pixel at (x, y) counted from the top left, in the bottom-up output.
bytes_t at(const decoded& d, int x, int y) {
    const size_t i = 4 * (size_t(d.height - 1 - y) * d.width + x);
    return bytes_t(d.pixels.begin() + i, d.pixels.begin() + i + 4);
}

const std::vector<rgb> four = {{200, 10, 20}, {30, 210, 40}, {50, 60, 220}, {255, 255, 255}};

// One 3 x 2 frame on a 3 x 2 screen with a global table; indices 0 1 2 / 3 2 1.
gif_ref::file small() {
    gif_ref::file f;
    f.screen_width = 3;
    f.screen_height = 2;
    f.global_table = four;
    gif_ref::frame fr;
    fr.width = 3;
    fr.height = 2;
    fr.indices = {0, 1, 2, 3, 2, 1};
    f.frames.push_back(fr);
    return f;
}

bytes_t opaque(const rgb& c) { return {c.r, c.g, c.b, 255}; }

}  // namespace

TEST(GifReader, GlobalTableBottomRowFirst) {
    const decoded d = decode(small());
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    bytes_t want;
    for (int i : {3, 2, 1, 0, 1, 2}) {
        const bytes_t c = opaque(four[size_t(i)]);
        want.insert(want.end(), c.begin(), c.end());
    }
    EXPECT_EQ(d.pixels, want);
}

TEST(GifReader, LocalTableOverTheGlobalOne) {
    gif_ref::file f = small();
    f.frames[0].local_table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const decoded d = decode(f);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(at(d, 0, 0), bytes_t({1, 2, 3, 255}));
    EXPECT_EQ(at(d, 0, 1), bytes_t({10, 11, 12, 255}));
    EXPECT_EQ(at(d, 2, 0), bytes_t({7, 8, 9, 255}));
}

// Every row of picture row y holds index y % 16, so each output row shows
// where the reader put it.
TEST(GifReader, InterlacedRowsComeBackInPictureOrder) {
    std::vector<rgb> table;
    for (int i = 0; i < 16; ++i) table.push_back({uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)});
    auto frame_of = [&](int height) {
        gif_ref::file f;
        f.screen_width = 2;
        f.screen_height = height;
        f.global_table = table;
        gif_ref::frame fr;
        fr.width = 2;
        fr.height = height;
        fr.interlaced = true;
        for (int y = 0; y < height; ++y) fr.indices.insert(fr.indices.end(), {uint8_t(y % 16), uint8_t(y % 16)});
        f.frames.push_back(fr);
        return f;
    };
    auto check = [&](const gif_ref::file& f) {
        const decoded d = decode(f);
        ASSERT_TRUE(d.ok) << d.out;
        ASSERT_EQ(d.height, f.screen_height);
        for (int y = 0; y < d.height; ++y) {
            EXPECT_EQ(at(d, 0, y), opaque(table[size_t(y % 16)])) << "row " << y;
            EXPECT_EQ(at(d, 1, y), opaque(table[size_t(y % 16)])) << "row " << y;
        }
    };
    // Ten rows as the format stores them, worked out by hand: every 8th from
    // 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    gif_ref::file ten = frame_of(10);
    ten.frames[0].stored_rows = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    {
        SCOPED_TRACE("10 rows");
        check(ten);
    }
    // Every height up to two full cycles of the passes.
    for (int height = 1; height <= 17; ++height) {
        SCOPED_TRACE(std::to_string(height) + " rows");
        check(frame_of(height));
    }
}

// The transparent index of the graphic control extension before the frame is
// (0, 0, 0, 0); the other pixels stay opaque.
TEST(GifReader, TransparentIndexIsClear) {
    gif_ref::file f = small();
    f.frames[0].transparent = 2;
    const decoded d = decode(f);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(at(d, 2, 0), bytes_t({0, 0, 0, 0}));
    EXPECT_EQ(at(d, 1, 1), bytes_t({0, 0, 0, 0}));
    EXPECT_EQ(at(d, 0, 0), opaque(four[0]));
    EXPECT_EQ(at(d, 0, 1), opaque(four[3]));
}

// Only the first frame counts: a second frame (with its own extension,
// table and transparency) changes nothing, and garbage after the first frame is
// never read.
TEST(GifReader, OnlyTheFirstFrameIsRead) {
    const decoded one = decode(small());
    ASSERT_TRUE(one.ok);
    gif_ref::file f = small();
    gif_ref::frame second = f.frames[0];
    second.indices = {3, 3, 3, 3, 3, 3};
    second.transparent = 0;
    second.local_table = {{9, 9, 9}, {9, 9, 9}};
    f.frames.push_back(second);
    decoded d = decode(f);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(d.pixels, one.pixels);

    bytes_t junk = gif_ref::write(small());
    junk.pop_back();  // the trailer
    junk.insert(junk.end(), {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x0B, 0x55, 0xAA});
    d = decode_bytes(junk);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(d.pixels, one.pixels);
}

// The output is the logical screen with the frame in its place and the rest
// clear; a screen too small for the frame grows to hold it.
TEST(GifReader, FrameOnTheLogicalScreen) {
    struct row {
        const char* what;
        int screen_w, screen_h, left, top;
        int want_w, want_h;
    } rows[] = {
        {"inside a larger screen", 6, 5, 2, 1, 6, 5},
        {"past the screen's right and bottom", 4, 2, 2, 1, 5, 3},
        {"on a screen of 0 x 0", 0, 0, 0, 0, 3, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        gif_ref::file f = small();
        f.screen_width = r.screen_w;
        f.screen_height = r.screen_h;
        f.frames[0].left = r.left;
        f.frames[0].top = r.top;
        const decoded d = decode(f);
        ASSERT_TRUE(d.ok) << d.out;
        ASSERT_EQ(d.width, r.want_w);
        ASSERT_EQ(d.height, r.want_h);
        const int index[2][3] = {{0, 1, 2}, {3, 2, 1}};
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                const int fx = x - r.left, fy = y - r.top;
                const bool inside = fx >= 0 && fx < 3 && fy >= 0 && fy < 2;
                EXPECT_EQ(at(d, x, y), inside ? opaque(four[size_t(index[fy][fx])]) : bytes_t(4, 0))
                    << "pixel " << x << ", " << y;
            }
    }
}

// Files the encoder will not write, patched by hand from one it wrote: a
// global table of 4 entries cut to 2 leaves indices 2 and 3 past its end, which
// read as opaque black; without any table the frame has no colours at all.
TEST(GifReader, IndicesPastTheTableAndNoTable) {
    const bytes_t file = gif_ref::write(small());
    ASSERT_EQ(file[10] & 0x87, 0x81) << "a global table of 4 entries";
    bytes_t two = file;
    two[10] = uint8_t((two[10] & ~7) | 0);  // 2 entries
    two.erase(two.begin() + 13 + 6, two.begin() + 13 + 12);
    decoded d = decode_bytes(two);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(at(d, 0, 0), opaque(four[0]));
    EXPECT_EQ(at(d, 1, 0), opaque(four[1]));
    EXPECT_EQ(at(d, 2, 0), bytes_t({0, 0, 0, 255}));
    EXPECT_EQ(at(d, 0, 1), bytes_t({0, 0, 0, 255}));

    // Transparency wins over an index past the table.
    gif_ref::file f = small();
    f.frames[0].transparent = 3;
    bytes_t clear = gif_ref::write(f);
    clear[10] = uint8_t(clear[10] & ~7);
    clear.erase(clear.begin() + 13 + 6, clear.begin() + 13 + 12);
    d = decode_bytes(clear);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(at(d, 0, 1), bytes_t({0, 0, 0, 0}));
    EXPECT_EQ(at(d, 2, 0), bytes_t({0, 0, 0, 255}));

    bytes_t none = file;
    none[10] = uint8_t(none[10] & ~0x87);
    none.erase(none.begin() + 13, none.begin() + 13 + 12);
    d = decode_bytes(none);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.out, "The image is not in RGB\n");
    EXPECT_EQ(d.width, 3) << "the size is still reported";
}

// A file cut at every length: until the first frame's data is whole (its last
// sub-block and the empty one after it) the load fails; from there on, the
// second frame and the trailer being cut changes nothing.
TEST(GifReader, CutAtEveryLength) {
    const bytes_t single = gif_ref::write(small());
    const size_t frame_end = single.size() - 1;  // before the trailer
    gif_ref::file f = small();
    gif_ref::frame second = f.frames[0];
    second.indices = {1, 1, 1, 1, 1, 1};
    f.frames.push_back(second);
    const bytes_t file = gif_ref::write(f);
    ASSERT_TRUE(std::equal(single.begin(), single.begin() + frame_end, file.begin()));
    const decoded whole = decode_bytes(file);
    ASSERT_TRUE(whole.ok);
    for (size_t len = 0; len < file.size(); ++len) {
        SCOPED_TRACE("cut at " + std::to_string(len));
        const decoded d = decode_bytes(bytes_t(file.begin(), file.begin() + len));
        if (len < frame_end) {
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.out, "Fail to load in image\n");
        } else {
            ASSERT_TRUE(d.ok) << d.out;
            EXPECT_EQ(d.pixels, whole.pixels);
        }
    }
}
