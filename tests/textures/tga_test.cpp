// The TGA reader against small files written as bytes, truncated files, and the
// real TGA files of ../shared/data/tga with the PNG of the same picture.
#include <zox/textures.h>

#include "support/test_util.h"
#include "png_ref.h"
#include "support/tga_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tga_file::image;
using bytes_t = std::vector<uint8_t>;

struct loaded {
    bool ok = false;
    int width = -7, height = -7;
    bytes_t pixels;
};

loaded load_file(const std::string& path, int comps = 4) {
    loaded r;
    unsigned char* p = load_tga(path.c_str(), comps, &r.width, &r.height);
    if (p) {
        r.ok = true;
        r.pixels.assign(p, p + size_t(r.width) * r.height * comps);
        std::free(p);
    }
    return r;
}

loaded load_bytes(const bytes_t& file, int comps = 4) {
    zox_test::temp_dir dir;
    const std::string path = dir.file("image.tga");
    zox_test::write_bytes(path, file);
    return load_file(path, comps);
}

loaded load_image(const image& t, int comps = 4) { return load_bytes(tga_file::bytes(t), comps); }

// Fails with `code`, leaving the out-parameters alone.
void expect_failure(const bytes_t& file, int code, int comps = 4) {
    tga_last_error = 0;
    const loaded r = load_bytes(file, comps);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(tga_last_error, code) << tga_error_text(tga_last_error);
    EXPECT_EQ(r.width, -7);
    EXPECT_EQ(r.height, -7);
}

bytes_t px(std::initializer_list<int> v) { return bytes_t(v.begin(), v.end()); }

// The premultiplication as the format's decoding defines it.
uint8_t premultiply(uint8_t c, uint8_t a) {
    const double k = 1.0f / 255.0f;
    return uint8_t((c * k) * (a * k) * 255);
}

}  // namespace

TEST(TgaErrors, ComponentCountCheckedBeforeTheFileIsOpened) {
    for (int comps : {0, 1, 2, 5}) {
        tga_last_error = 0;
        int w = -7, h = -7;
        EXPECT_EQ(load_tga("/nonexistent/missing.tga", comps, &w, &h), nullptr);
        EXPECT_EQ(tga_last_error, 3) << comps;
        EXPECT_EQ(w, -7);
    }
    tga_last_error = 0;
    int w, h;
    EXPECT_EQ(load_tga("/nonexistent/missing.tga", 4, &w, &h), nullptr);
    EXPECT_EQ(tga_last_error, 2);
    // Nowhere to put the size: refused the same way.
    zox_test::temp_dir dir;
    const std::string good = dir.file("good.tga");
    zox_test::write_bytes(good, tga_file::bytes(image()));
    tga_last_error = 0;
    EXPECT_EQ(load_tga(good.c_str(), 4, &w, nullptr), nullptr);
    EXPECT_EQ(tga_last_error, 3);
    EXPECT_EQ(load_tga(good.c_str(), 4, nullptr, &h), nullptr);
}

TEST(TgaErrors, EachFaultGivesItsCode) {
    image ok;
    ok.data = px({1, 2, 3});
    const bytes_t good = tga_file::bytes(ok);
    struct fault {
        const char* what;
        image t;
        int code;
    };
    std::vector<fault> faults;
    auto add = [&](const char* what, auto edit, int code) {
        image t = ok;
        edit(t);
        faults.push_back({what, t, code});
    };
    add(
        "type 0", [](image& t) { t.type = 0; }, 5);
    add(
        "colour map on greyscale",
        [](image& t) {
            t.type = 3;
            t.colormap_type = 1;
            t.entry_size = 24;
        },
        6);
    add(
        "colour map on RLE greyscale",
        [](image& t) {
            t.type = 11;
            t.colormap_type = 1;
            t.entry_size = 24;
        },
        6);
    add(
        "entry size 8",
        [](image& t) {
            t.type = 1;
            t.colormap_type = 1;
            t.entry_size = 8;
        },
        7);
    add(
        "colour map cut short",
        [](image& t) {
            t.type = 1;
            t.colormap_type = 1;
            t.entry_size = 24;
            t.colormap_length = 2;
            t.colormap = px({1, 2, 3, 4});
            t.data.clear();
        },
        8);
    add(
        "colour-mapped without a map",
        [](image& t) {
            t.type = 1;
            t.depth = 8;
        },
        1);
    add(
        "RLE colour-mapped without a map",
        [](image& t) {
            t.type = 9;
            t.depth = 8;
        },
        1);
    add(
        "type 4", [](image& t) { t.type = 4; }, 10);
    add(
        "type 12", [](image& t) { t.type = 12; }, 10);
    add(
        "width 0", [](image& t) { t.width = 0; }, 11);
    add(
        "height 0", [](image& t) { t.height = 0; }, 11);
    add(
        "width 16385", [](image& t) { t.width = 16385; }, 12);
    add(
        "height 65535", [](image& t) { t.height = 65535; }, 12);
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        expect_failure(tga_file::bytes(f.t), f.code);
    }
    // Header cut short.
    for (size_t n = 0; n < 18; ++n) expect_failure(bytes_t(good.begin(), good.begin() + n), 1);
    // Only regular files are opened: a folder, a FIFO (which would block) or a
    // device (which would never end) cannot be.
    zox_test::temp_dir dir;
    const std::string fifo = dir.file("pipe.tga");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), fifo, std::string("/dev/zero"), std::string("/dev/urandom")}) {
        tga_last_error = 0;
        EXPECT_FALSE(load_file(path).ok) << path;
        EXPECT_EQ(tga_last_error, 2) << path;
    }
}

TEST(TgaErrors, TextsAndUnknownCodes) {
    const char* const texts[] = {"no error",
                                 "bad image header",
                                 "cannot open file",
                                 "bad format argument",
                                 "unexpected end-of-file",
                                 "image contains no data",
                                 "found colormap for a grayscale image",
                                 "unsupported colormap entry size",
                                 "bad colormap",
                                 "cannot read from file",
                                 "unknown image type",
                                 "image has size 0 width or height (or both)",
                                 "image too large"};
    for (int code = 0; code < 13; ++code) EXPECT_STREQ(tga_error_text(code), texts[code]) << code;
    for (int code : {-1, 13, 1000}) EXPECT_STREQ(tga_error_text(code), "unknown error");
}

TEST(TgaErrors, SuccessLeavesTheLastErrorAlone) {
    image t;
    t.data = px({1, 2, 3});
    tga_last_error = 8;
    EXPECT_TRUE(load_image(t).ok);
    EXPECT_EQ(tga_last_error, 8);
}

// 16384 wide and 8 MB of output, which goes into a buffer of its own kind (large
// outputs are aligned for huge pages) that free() must still release.
TEST(TgaLimits, LargestSideIsAccepted) {
    image t;
    t.width = 16384;
    t.height = 128;
    t.descriptor = 0x20;
    t.data.assign(size_t(16384) * 128 * 3, 0);
    t.data[0] = 9;                  // B of the first pixel: top left
    t.data[t.data.size() - 1] = 7;  // R of the last: bottom right
    const loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 16384);
    EXPECT_EQ(r.height, 128);
    EXPECT_EQ(r.pixels[4 * (size_t(16384) * 127) + 2], 9);
    EXPECT_EQ(r.pixels[4 * 16383], 7);
}

// Pixel orders: a 3 x 2 image whose file pixels are numbered 1..6 in the blue
// byte; where each lands in the bottom-up output.
TEST(TgaDecode, FourPixelOrdersEndBottomUpLeftToRight) {
    struct order {
        uint8_t descriptor;
        int out[6];  // file pixel number at output pixel 0..5 (bottom row first)
    } orders[] = {
        {0x00, {1, 2, 3, 4, 5, 6}},
        {0x10, {3, 2, 1, 6, 5, 4}},
        {0x20, {4, 5, 6, 1, 2, 3}},
        {0x30, {6, 5, 4, 3, 2, 1}},
    };
    for (const order& o : orders) {
        image t;
        t.width = 3;
        t.height = 2;
        t.descriptor = o.descriptor;
        for (int i = 1; i <= 6; ++i) t.data.insert(t.data.end(), {uint8_t(i), 0, 0});
        const loaded r = load_image(t);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.width, 3);
        ASSERT_EQ(r.height, 2);
        for (int p = 0; p < 6; ++p)
            EXPECT_EQ(r.pixels[4 * p + 2], o.out[p]) << "descriptor " << int(o.descriptor) << " pixel " << p;
    }
}

TEST(TgaDecode, TopLeftOriginPutsTheFirstPixelAtTheTopRow) {
    image t;
    t.width = 2;
    t.height = 2;
    t.data = px({10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33});
    loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(bytes_t(r.pixels.begin(), r.pixels.begin() + 4), px({30, 20, 10, 255}));
    t.descriptor = 0x20;
    r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(bytes_t(r.pixels.begin() + 8, r.pixels.begin() + 12), px({30, 20, 10, 255}));
    EXPECT_EQ(bytes_t(r.pixels.begin(), r.pixels.begin() + 4), px({32, 22, 12, 255}));
}

// One pixel of each depth decoded, with 4 and with 3 components.
TEST(TgaDecode, PixelDepths) {
    struct row {
        const char* what;
        uint8_t type, depth, descriptor;
        bytes_t value;
        bytes_t rgba;
    } rows[] = {
        {"24-bit B G R", 2, 24, 0x00, px({255, 128, 0}), px({0, 128, 255, 255})},
        {"32-bit, 8 alpha bits, premultiplied", 2, 32, 0x08, px({255, 128, 0, 128}), px({0, 64, 128, 128})},
        {"32-bit, no alpha bits: opaque", 2, 32, 0x00, px({255, 128, 0, 128}), px({0, 128, 255, 255})},
        {"32-bit, alpha 0 clears the colour", 2, 32, 0x08, px({200, 100, 50, 0}), px({0, 0, 0, 0})},
        // 16 and 15 bits are 5-5-5 whatever the alpha bits; the top bit is no alpha.
        {"16-bit 0x7FFF, one alpha bit", 2, 16, 0x01, px({0xFF, 0x7F}), px({254, 254, 254, 255})},
        {"16-bit 0x7FFF, no alpha bits", 2, 16, 0x00, px({0xFF, 0x7F}), px({254, 254, 254, 255})},
        {"16-bit 0x7FFF, 8 alpha bits", 2, 16, 0x08, px({0xFF, 0x7F}), px({254, 254, 254, 255})},
        {"16-bit blue only", 2, 16, 0x00, px({0x1F, 0x00}), px({0, 0, 254, 255})},
        {"16-bit green only", 2, 16, 0x00, px({0xE0, 0x03}), px({0, 254, 0, 255})},
        {"16-bit red only, top bit set", 2, 16, 0x01, px({0x00, 0xFC}), px({254, 0, 0, 255})},
        {"16-bit top bit alone", 2, 16, 0x01, px({0x00, 0x80}), px({0, 0, 0, 255})},
        {"16-bit 1, 2, 3", 2, 16, 0x00, px({0x43, 0x04}), px({8, 16, 24, 255})},
        {"15-bit", 2, 15, 0x00, px({0x1F, 0x00}), px({0, 0, 254, 255})},
        {"15-bit ignores bit 15", 2, 15, 0x00, px({0x00, 0xFC}), px({254, 0, 0, 255})},
        {"8-bit greyscale", 3, 8, 0x00, px({77}), px({77, 77, 77, 255})},
        {"16-bit greyscale with alpha", 3, 16, 0x08, px({255, 128}), px({128, 128, 128, 128})},
        {"16-bit greyscale, alpha 0", 3, 16, 0x08, px({200, 0}), px({0, 0, 0, 0})},
        {"16-bit greyscale, no alpha bits: opaque", 3, 16, 0x00, px({200, 7}), px({200, 200, 200, 255})},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        image t;
        t.type = c.type;
        t.depth = c.depth;
        t.descriptor = c.descriptor;
        t.data = c.value;
        loaded r = load_image(t);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.pixels, c.rgba);
        r = load_image(t, 3);  // the colours stay premultiplied, A is dropped
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.pixels, bytes_t(c.rgba.begin(), c.rgba.begin() + 3));
    }
}

// Rows long enough for the vectorised paths, with every pixel different: each
// depth, pixel order and component count, raw and run-length encoded, against
// the decode of each pixel on its own.
TEST(TgaDecode, WideRowsInEveryOrder) {
    const int w = 37, h = 5;
    uint32_t seed = 12345;
    auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    for (int bytes : {3, 4}) {
        bytes_t file_pixels;  // B, G, R(, A) in file order
        for (int i = 0; i < w * h * bytes; ++i) file_pixels.push_back(next());
        for (uint8_t order : {0x00, 0x10, 0x20, 0x30}) {
            for (bool rle : {false, true}) {
                image t;
                t.type = rle ? 10 : 2;
                t.width = w;
                t.height = h;
                t.depth = uint8_t(8 * bytes);
                t.descriptor = uint8_t(order | (bytes == 4 ? 8 : 0));
                if (!rle) {
                    t.data = file_pixels;
                } else {
                    // Literal packets of up to 128 pixels, crossing rows, and
                    // one run made of the first pixel.
                    t.data = {0x82};
                    t.data.insert(t.data.end(), file_pixels.begin(), file_pixels.begin() + bytes);
                    for (int i = 3; i < w * h; i += 128) {
                        const int n = std::min(128, w * h - i);
                        t.data.push_back(uint8_t(n - 1));
                        t.data.insert(t.data.end(), file_pixels.begin() + i * bytes,
                                      file_pixels.begin() + (i + n) * bytes);
                    }
                }
                for (int comps : {3, 4}) {
                    SCOPED_TRACE(std::to_string(bytes * 8) + "-bit, order " + std::to_string(order) +
                                 (rle ? ", RLE" : ", raw") + ", " + std::to_string(comps) + " components");
                    const loaded r = load_image(t, comps);
                    ASSERT_TRUE(r.ok);
                    for (int i = 0; i < w * h; ++i) {
                        const uint8_t* f = &file_pixels[size_t(rle && i < 3 ? 0 : i) * bytes];
                        const uint8_t a = bytes == 4 ? f[3] : 255;
                        const uint8_t want[4] = {premultiply(f[2], a), premultiply(f[1], a), premultiply(f[0], a), a};
                        const int x = order & 0x10 ? w - 1 - i % w : i % w;
                        const int y = order & 0x20 ? h - 1 - i / w : i / w;
                        const uint8_t* got = &r.pixels[size_t(comps) * (y * w + x)];
                        ASSERT_TRUE(std::equal(want, want + comps, got)) << "file pixel " << i;
                    }
                }
            }
        }
    }
}

TEST(TgaDecode, IdFieldIsSkipped) {
    image t;
    t.id = bytes_t(255, 0xEE);
    t.data = px({1, 2, 3});
    const loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, px({3, 2, 1, 255}));
}

TEST(TgaColourMap, EntriesByIndex) {
    image t;
    t.type = 1;
    t.colormap_type = 1;
    t.colormap_length = 3;
    t.entry_size = 24;
    t.depth = 8;
    t.width = 5;
    t.colormap = px({1, 2, 3, 4, 5, 6, 7, 8, 9});
    t.data = px({2, 0, 1, 3, 255});  // 3 and 255 lie outside the map
    const loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, px({9, 8, 7, 255, 3, 2, 1, 255, 6, 5, 4, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(TgaColourMap, EntryDepthsAndFirstIndex) {
    // 32-bit entries with alpha, 16-bit indices counted from entry 10, run-length
    // encoded.
    image t;
    t.type = 9;
    t.colormap_type = 1;
    t.first_entry = 10;
    t.colormap_length = 2;
    t.entry_size = 32;
    t.depth = 16;
    t.descriptor = 0x08;
    t.width = 4;
    t.colormap = px({255, 128, 0, 128, 1, 2, 3, 255});
    t.data = px({0x81, 10, 0, 0x01, 11, 0, 9, 0});
    loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, px({0, 64, 128, 128, 0, 64, 128, 128, 3, 2, 1, 255, 0, 0, 0, 255}));

    // 16-bit entries are 5-5-5 and opaque, whatever the alpha bits.
    t.type = 1;
    t.first_entry = 0;
    t.colormap_length = 2;
    t.entry_size = 16;
    t.depth = 8;
    t.width = 2;
    t.colormap = px({0xE0, 0x03, 0x1F, 0x80});
    t.data = px({0, 1});
    for (uint8_t descriptor : {0x00, 0x01, 0x08}) {
        t.descriptor = descriptor;
        r = load_image(t);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.pixels, px({0, 254, 0, 255, 0, 0, 254, 255})) << "alpha bits " << int(descriptor);
    }

    // An empty map leaves every index outside it.
    t.width = 1;
    t.data = px({0});
    t.colormap_length = 0;
    t.colormap.clear();
    r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, px({0, 0, 0, 255}));
}

// A true-colour image may carry a colour map: its bytes are passed over and the
// pixels read as colours, never as indices.
TEST(TgaColourMap, TrueColourImageSkipsItsMap) {
    for (uint8_t type : {2, 10}) {
        SCOPED_TRACE("type " + std::to_string(type));
        image t;
        t.type = type;
        t.colormap_type = 1;
        t.colormap_length = 3;
        t.entry_size = 24;
        t.colormap = px({1, 2, 3, 4, 5, 6, 7, 8, 9});
        t.depth = 24;
        t.width = 2;
        t.data = type == 2 ? px({0, 0, 0, 2, 1, 0}) : px({0x01, 0, 0, 0, 2, 1, 0});
        const loaded r = load_image(t);
        ASSERT_TRUE(r.ok) << tga_error_text(tga_last_error);
        EXPECT_EQ(r.pixels, px({0, 0, 0, 255, 0, 1, 2, 255}));
        // The map's checks still hold for it.
        t.colormap.resize(7);
        t.data.clear();
        expect_failure(tga_file::bytes(t), 8);
    }
}

TEST(TgaRle, RunAndLiteralPacketsCrossRows) {
    image t;
    t.type = 10;
    t.width = 3;
    t.height = 3;
    // 0x83: one pixel four times; 0x03: four literal pixels; 0x80: one more.
    t.data = px({0x83, 1, 0, 0, 0x03, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 0x80, 6, 0, 0});
    const loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    const int want[9] = {1, 1, 1, 1, 2, 3, 4, 5, 6};
    for (int p = 0; p < 9; ++p) EXPECT_EQ(r.pixels[4 * p + 2], want[p]) << p;
}

TEST(TgaRle, PacketPastTheLastPixelIsCut) {
    image t;
    t.type = 11;
    t.depth = 8;
    t.width = 2;
    t.height = 2;
    t.data = px({0x01, 10, 20, 0xFF, 30});  // a run of 128 where 2 pixels remain
    loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, px({10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 30, 30, 30, 255}));
    t.data = px({0x7F, 1, 2, 3, 4, 5, 6});  // 128 literals where 4 remain
    r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels[12], 4);
}

// A file cut at every length gives what a short file gives: a short header fails
// with code 1, a short colour map with code 8; otherwise the load succeeds, the
// pixels whose bytes are all present decode as in the whole file and every other
// pixel decodes as the value 0 (a missing packet header reads as 1).
TEST(TgaTruncated, EveryLengthGivesTheShortFileResult) {
    struct fixture {
        const char* what;
        image t;
        std::vector<size_t> pixel_end;  // file offset just past each pixel's value
    };
    std::vector<fixture> fixtures;
    {
        fixture f{"raw 24-bit with an ID field", {}, {}};
        f.t.width = 3;
        f.t.height = 2;
        f.t.id = px({7, 7, 7});
        for (int i = 0; i < 6; ++i) {
            f.t.data.insert(f.t.data.end(), {uint8_t(10 * i + 1), uint8_t(10 * i + 2), uint8_t(10 * i + 3)});
            f.pixel_end.push_back(18 + 3 + 3 * (i + 1));
        }
        fixtures.push_back(f);
    }
    {
        fixture f{"RLE 32-bit with alpha", {}, {}};
        f.t.type = 10;
        f.t.depth = 32;
        f.t.descriptor = 0x08;
        f.t.width = 4;
        f.t.height = 2;
        f.t.data = px({0x82, 10, 20, 30, 255, 0x01, 1, 2, 3, 128, 4, 5, 6, 64, 0x82, 7, 8, 9, 200});
        f.pixel_end = {18 + 5, 18 + 5, 18 + 5, 18 + 10, 18 + 14, 18 + 19, 18 + 19, 18 + 19};
        fixtures.push_back(f);
    }
    {
        fixture f{"colour-mapped RLE", {}, {}};
        f.t.type = 9;
        f.t.colormap_type = 1;
        f.t.colormap_length = 2;
        f.t.entry_size = 24;
        f.t.depth = 8;
        f.t.width = 5;
        f.t.colormap = px({50, 60, 70, 1, 2, 3});
        f.t.data = px({0x01, 1, 1, 0x82, 1});
        f.pixel_end = {18 + 6 + 2, 18 + 6 + 3, 18 + 6 + 5, 18 + 6 + 5, 18 + 6 + 5};
        fixtures.push_back(f);
    }
    for (const fixture& f : fixtures) {
        SCOPED_TRACE(f.what);
        const bytes_t file = tga_file::bytes(f.t);
        const loaded whole = load_bytes(file);
        ASSERT_TRUE(whole.ok);
        // Decode of the value 0: the image with all its pixel data zeroed.
        image zeroed = f.t;
        zeroed.data.assign(f.t.data.size(), 0);
        if (f.t.type >= 9) {  // one run of the value 0 over every pixel
            zeroed.data.assign(1 + (f.t.depth + 7) / 8, 0);
            zeroed.data[0] = 0xFF;
        }
        const loaded zero = load_image(zeroed);
        ASSERT_TRUE(zero.ok);
        const size_t data_start = 18 + f.t.id.size() + f.t.colormap.size();
        for (size_t len = 0; len < file.size(); ++len) {
            SCOPED_TRACE("cut at " + std::to_string(len));
            const bytes_t cut(file.begin(), file.begin() + len);
            if (len < 18) {
                expect_failure(cut, 1);
                continue;
            }
            if (len < data_start && f.t.colormap_type) {
                expect_failure(cut, 8);
                continue;
            }
            const loaded r = load_bytes(cut);
            ASSERT_TRUE(r.ok);
            ASSERT_EQ(r.pixels.size(), whole.pixels.size());
            for (size_t p = 0; p < f.pixel_end.size(); ++p) {
                const loaded& from = f.pixel_end[p] <= len ? whole : zero;
                EXPECT_EQ(bytes_t(r.pixels.begin() + 4 * p, r.pixels.begin() + 4 * p + 4),
                          bytes_t(from.pixels.begin() + 4 * p, from.pixels.begin() + 4 * p + 4))
                    << "pixel " << p;
            }
        }
    }
}

TEST(TgaTruncated, MissingPixelsOfA24BitImageAreBlackAndOpaque) {
    image t;
    t.width = 100;
    t.height = 100;
    t.data = px({1, 2, 3});
    const loaded r = load_image(t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(bytes_t(r.pixels.begin(), r.pixels.begin() + 8), px({3, 2, 1, 255, 0, 0, 0, 255}));
    EXPECT_EQ(bytes_t(r.pixels.end() - 4, r.pixels.end()), px({0, 0, 0, 255}));
}

// A large picture whose file holds less than a 64th of its pixel data (or of
// the least its run-length packets could take) is refused as cut short before
// the picture is allocated: 18 bytes never cost a gigabyte. At a 64th it loads.
TEST(TgaTruncated, FarTooShortLargePicturesAreRefusedBeforeAllocating) {
    zox_test::temp_dir dir;
    image huge;
    huge.width = huge.height = 16384;
    image rle = huge;
    rle.type = 10;
    image enough;  // 1024 x 1024 x 3 bytes: 48 KiB is a 64th
    enough.width = enough.height = 1024;
    enough.data.assign(1024 * 1024 * 3 / 64, 7);
    image too_little = enough;
    too_little.data.pop_back();
    const struct {
        const char* name;
        const image* t;
        bool loads;
    } cases[] = {{"16384 x 16384 in 18 bytes", &huge, false},
                 {"the same run-length coded", &rle, false},
                 {"a 64th of the data", &enough, true},
                 {"a byte less", &too_little, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("short.tga");
        zox_test::write_bytes(path, tga_file::bytes(*c.t));
        const bool as_expected = zox_test::in_child_with_address_space(size_t(256) << 20, [&] {
            int w = 0, h = 0;
            tga_last_error = 0;
            unsigned char* p = load_tga(path.c_str(), 4, &w, &h);
            const bool ok = p != nullptr;
            std::free(p);
            return ok == c.loads && (ok || tga_last_error == 4);
        });
        EXPECT_TRUE(as_expected);
    }
}

// ---- the real files ----------------------------------------------------------

TEST(TgaRealFiles, EveryFileMatchesItsPng) {
    ZOX_REQUIRE_SHARED_DATA();
    const std::string dir = zox_test::shared_data_dir() + "/tga";
    int checked = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".tga") continue;
        SCOPED_TRACE(name);
        // {w}x{h}_{mode}_{origin}_{compression}.tga beside {w}x{h}_{mode}.png
        const std::string png = dir + "/" + name.substr(0, name.find('_', name.find('_') + 1)) + ".png";
        int pw, ph;
        bytes_t ref;
        ASSERT_TRUE(png_ref::read(png, &pw, &ph, &ref)) << png;
        const loaded r = load_file(e.path().string());
        ASSERT_TRUE(r.ok) << tga_error_text(tga_last_error);
        ASSERT_EQ(r.width, pw);
        ASSERT_EQ(r.height, ph);
        int bad = 0;
        for (int y = 0; y < ph && bad < 5; ++y)
            for (int x = 0; x < pw && bad < 5; ++x) {
                const uint8_t* want = &ref[4 * (size_t(ph - 1 - y) * pw + x)];  // PNG is top-down
                const uint8_t* got = &r.pixels[4 * (size_t(y) * pw + x)];
                const uint8_t a = want[3];
                const uint8_t exp[4] = {premultiply(want[0], a), premultiply(want[1], a), premultiply(want[2], a), a};
                if (std::equal(exp, exp + 4, got)) continue;
                ++bad;
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got[0]) << " " << int(got[1]) << " "
                              << int(got[2]) << " " << int(got[3]) << ", want " << int(exp[0]) << " " << int(exp[1])
                              << " " << int(exp[2]) << " " << int(exp[3]);
            }
        ++checked;
    }
    EXPECT_GE(checked, 24) << "the folder holds 24 TGA files";
}
