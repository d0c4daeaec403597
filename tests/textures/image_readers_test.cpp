// The extension table, the row flip and the FLTK-backed readers, on files made
// here by libpng, libjpeg and by hand and on the real JPEG and PNG textures;
// hostile headers are refused before the decoders see them.
#include "textures/image_headers.h"
#include "textures/texture_loader.h"

#include "jpeg_ref.h"
#include "png_ref.h"
#include "reader_fixture.h"
#include "support/jpeg_write.h"
#include "support/test_util.h"

#include <FL/Fl_JPEG_Image.H>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

using reader_fixture::decode;
using reader_fixture::decoded;
using reader_fixture::reader_fn;

void put16(bytes_t& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put32(bytes_t& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put32be(bytes_t& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// A BMP with a 40-byte info header; `rows` are stored as given (padded to 4).
bytes_t bmp(int32_t width, int32_t height, uint16_t depth, uint32_t colors, const std::vector<bytes_t>& rows = {},
            uint32_t info_size = 40) {
    bytes_t b = {'B', 'M'};
    put32(b, 0);
    put32(b, 0);
    put32(b, 14 + 40);
    put32(b, info_size);
    put32(b, uint32_t(width));
    put32(b, uint32_t(height));
    put16(b, 1);
    put16(b, depth);
    put32(b, 0);  // no compression
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, colors);
    put32(b, 0);
    for (bytes_t row : rows) {
        while (row.size() % 4) row.push_back(0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// A PNG with one IHDR, then `extra` bytes (chunks made by hand).
bytes_t png_start(uint32_t w, uint32_t h) {
    bytes_t b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put32be(b, 13);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    put32be(b, w);
    put32be(b, h);
    b.insert(b.end(), {8, 2, 0, 0, 0});
    put32be(b, 0);  // CRC, never reached by the refusals
    return b;
}

// A GIF with a comment before one frame of w x h at (left, 0); no colour table.
bytes_t gif_at(uint16_t screen_w, uint16_t screen_h, uint16_t left, uint16_t w, uint16_t h) {
    bytes_t b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, screen_w);
    put16(b, screen_h);
    b.insert(b.end(), {0, 0, 0});
    b.insert(b.end(), {0x21, 0xFE, 3, 'z', 'o', 'x', 0});  // a comment first
    b.push_back(0x2C);
    put16(b, left);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.insert(b.end(), {0, 2, 2, 0x44, 1, 0, 0x3B});
    return b;
}

bytes_t gif(uint16_t screen_w, uint16_t screen_h, uint16_t w, uint16_t h) {
    return gif_at(screen_w, screen_h, 0, w, h);
}

std::string write(const zox_test::temp_dir& dir, const std::string& name, const bytes_t& b) {
    const std::string path = dir.file(name);
    zox_test::write_bytes(path, b);
    return path;
}

}  // namespace

TEST(TextureFileType, ExtensionsAfterTheLastSeparatorUpperCased) {
    struct row {
        const char* name;
        int type;
    } rows[] = {
        {"brick.tga", 0},
        {"BRICK.TGA", 0},
        {"wall.bmp", 1},
        {"anim.Gif", 2},
        {"maps/x.png", 3},
        {"photo.jpeg", 4},
        {"C:\\MAPS\\A.JpG", 5},
        {"maps.old\\brick.tga", 0},
        {".tga", 0},
        {"maps.old/brick", -1},
        {"dir.jpg\\file", -1},
        {"noext", -1},
        {"a.tga.bak", -1},
        {"a.tg", -1},
        {"", -1},
    };
    for (const row& r : rows) {
        int type = 9;
        const std::string out = zox_test::capture_stdout([&] { type = texture_file_type(r.name); });
        EXPECT_EQ(type, r.type) << r.name;
        EXPECT_EQ(out, r.type < 0 ? "Not supported image format...\n" : "") << r.name;
    }
    int type = 9;
    EXPECT_EQ(zox_test::capture_stdout([&] { type = texture_file_type(nullptr); }), "");
    EXPECT_EQ(type, -1);
}

TEST(FlipRgbaRows, ReversesRows) {
    const bytes_t src = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6};
    unsigned char* out = flip_rgba_rows(3, 2, src.data());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(bytes_t(out, out + 24),
              bytes_t({5, 5, 5, 5, 6, 6, 6, 6, 3, 3, 3, 3, 4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2}));
    std::free(out);
    EXPECT_EQ(flip_rgba_rows(3, 2, nullptr), nullptr);
    EXPECT_EQ(flip_rgba_rows(0, 2, src.data()), nullptr);
}

TEST(ImageReaders, BmpRowsComeBottomUpInRgba) {
    zox_test::temp_dir dir;
    // Stored bottom row first (positive height): B, G, R per pixel.
    const std::string up = write(dir, "up.bmp",
                                 bmp(3, 2, 24, 0, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}));
    const bytes_t want = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
    decoded d = decode(load_bmp_rgba, up);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.pixels, want);
    // Stored top row first (negative height): the same picture.
    const std::string down = write(dir, "down.bmp",
                                   bmp(3, -2, 24, 0,
                                       {{10, 11, 12, 13, 14, 15, 16, 17, 18}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    d = decode(load_bmp_rgba, down);
    ASSERT_TRUE(d.ok) << d.out;
    EXPECT_EQ(d.pixels, want);
}

// Every PNG colour type, one pixel above another: the reader's bottom-up RGBA
// with colours premultiplied as trunc(c * a / 255), worked out by hand.
TEST(ImageReaders, PngOfEveryColourType) {
    zox_test::temp_dir dir;
    struct row {
        const char* what;
        int channels;      // 0: a palette
        bytes_t top_down;  // pixels as written, or palette indices
        bytes_t palette;   // RGBA entries
        bytes_t want;      // bottom pixel, then top
    } rows[] = {
        {"grey", 1, {201, 7}, {}, {7, 7, 7, 255, 201, 201, 201, 255}},
        {"grey + alpha", 2, {201, 128, 50, 0}, {}, {0, 0, 0, 0, 100, 100, 100, 128}},
        {"RGB", 3, {201, 100, 50, 1, 2, 3}, {}, {1, 2, 3, 255, 201, 100, 50, 255}},
        {"RGBA", 4, {201, 100, 50, 128, 1, 2, 3, 255}, {}, {1, 2, 3, 255, 100, 50, 25, 128}},
        {"RGBA clear everywhere stays clear", 4, {201, 100, 50, 0, 9, 9, 9, 0}, {}, bytes_t(8, 0)},
        {"palette", 0, {1, 0}, {201, 100, 50, 255, 1, 2, 3, 255}, {201, 100, 50, 255, 1, 2, 3, 255}},
        {"palette with tRNS", 0, {0, 1}, {201, 100, 50, 128, 1, 2, 3, 255}, {1, 2, 3, 255, 100, 50, 25, 128}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("kind.png");
        ASSERT_TRUE(r.channels ? png_ref::write(path, 1, 2, r.channels, r.top_down)
                               : png_ref::write_palette(path, 1, 2, r.palette, r.top_down));
        const decoded d = decode(load_png_rgba, path);
        ASSERT_TRUE(d.ok) << d.out;
        EXPECT_EQ(d.out, "");
        EXPECT_EQ(d.width, 1);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.pixels, r.want);
    }
}

// A 32-bit BMP's fourth byte is alpha, unless it is 0 in every pixel: files
// that leave it unused write 0 there, and such a picture is opaque.
TEST(ImageReaders, BmpOf32Bits) {
    zox_test::temp_dir dir;
    struct row {
        const char* what;
        std::vector<bytes_t> rows;  // bottom row first, B G R A
        bytes_t want;
    } rows[] = {
        {"alpha", {{50, 100, 201, 128}, {3, 2, 1, 255}}, {100, 50, 25, 128, 1, 2, 3, 255}},
        {"alpha 0 in one pixel", {{50, 100, 201, 0}, {3, 2, 1, 255}}, {0, 0, 0, 0, 1, 2, 3, 255}},
        {"fourth byte unused", {{50, 100, 201, 0}, {3, 2, 1, 0}}, {201, 100, 50, 255, 1, 2, 3, 255}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const decoded d = decode(load_bmp_rgba, write(dir, "a.bmp", bmp(1, 2, 32, 0, r.rows)));
        ASSERT_TRUE(d.ok) << d.out;
        EXPECT_EQ(d.pixels, r.want);
    }
}

// Grey and RGB JPEGs written by libjpeg, against libjpeg's own decode of them.
TEST(ImageReaders, JpegGreyAndRgbAgreeWithLibjpeg) {
    zox_test::temp_dir dir;
    const int w = 19, h = 13;
    for (int components : {1, 3}) {
        SCOPED_TRACE(components == 1 ? "grey" : "RGB");
        bytes_t picture;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < components; ++c) picture.push_back(uint8_t(x * 13 + y * 7 + c * 70));
        const bytes_t file = zox_test::jpeg_bytes(w, h, components, picture, 90);
        int rw, rh, rc;
        bytes_t ref;
        ASSERT_TRUE(jpeg_ref::read(file, &rw, &rh, &rc, &ref));
        ASSERT_EQ(rc, components);
        const decoded d = decode(load_jpeg_rgba, write(dir, "a.jpg", file));
        ASSERT_TRUE(d.ok) << d.out;
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = &ref[size_t(components) * ((h - 1 - y) * w + x)];
                const bytes_t want = components == 1 ? bytes_t{s[0], s[0], s[0], 255} : bytes_t{s[0], s[1], s[2], 255};
                ASSERT_EQ(bytes_t(d.pixels.begin() + 4 * (y * w + x), d.pixels.begin() + 4 * (y * w + x) + 4), want)
                    << "pixel " << x << ", " << y;
            }
    }
}

// CMYK and YCCK JPEGs, which FLTK cannot turn into RGB: six flat 16 x 16
// blocks (two across, three down) of known colours, so that the loss of
// quality 100 stays within a step or two. Adobe's files store the inks inverted
// (R = C K / 255); a file without the marker stores them plain (R = (255 - C)
// (255 - K) / 255). Every block's expected colour is worked out by hand.
namespace {

struct cmyk_block {
    uint8_t rgb[3];
    uint8_t adobe[4];  // stored C, M, Y, K that give rgb with the marker
    uint8_t plain[4];  // and without it
};
// In reading order: red, green; blue, white; black from K alone, and
// 200 x 128 / 255 = 100, 100 x 128 / 255 = 50, 50 x 128 / 255 = 25.
const cmyk_block cmyk_blocks[6] = {
    {{255, 0, 0}, {255, 0, 0, 255}, {0, 255, 255, 0}}, {{0, 255, 0}, {0, 255, 0, 255}, {255, 0, 255, 0}},
    {{0, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 0}}, {{255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}},
    {{0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 255}},   {{100, 50, 25}, {200, 100, 50, 128}, {55, 155, 205, 127}},
};

bytes_t cmyk_jpeg(bool adobe, bool ycck) {
    const int w = 32, h = 48;
    bytes_t px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cmyk_block& b = cmyk_blocks[y / 16 * 2 + x / 16];
            px.insert(px.end(), adobe ? b.adobe : b.plain, (adobe ? b.adobe : b.plain) + 4);
        }
    zox_test::jpeg_settings s;
    s.adobe_marker = adobe;
    s.ycck = ycck;
    s.subsample = false;  // subsampled chroma would bleed across the blocks' edges
    return zox_test::jpeg_bytes(w, h, 4, px, 100, s);
}

size_t open_descriptors() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
    return n;
}

}  // namespace

TEST(ImageReaders, CmykAndYcckJpegsAreOpaqueRgb) {
    zox_test::temp_dir dir;
    const struct {
        const char* what;
        bool adobe, ycck;
    } kinds[] = {{"CMYK, Adobe marker", true, false}, {"CMYK, no marker", false, false}, {"YCCK", true, true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        const decoded d = decode(load_jpeg_rgba, write(dir, "cmyk.jpg", cmyk_jpeg(k.adobe, k.ycck)));
        ASSERT_TRUE(d.ok) << d.out;
        ASSERT_EQ(d.width, 32);
        ASSERT_EQ(d.height, 48);
        EXPECT_EQ(d.out, "");
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 32; ++x) {
                // Rows come bottom-up: the top blocks are the last rows.
                const cmyk_block& b = cmyk_blocks[(47 - y) / 16 * 2 + x / 16];
                const uint8_t* p = &d.pixels[4 * (size_t(y) * 32 + x)];
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(p[c], b.rgb[c], 2) << "pixel " << x << ", " << y << " component " << c;
                ASSERT_EQ(p[3], 255) << "pixel " << x << ", " << y;
            }
    }
}

// A CMYK file cut anywhere, or with a broken table, fails with the reader's
// line (libjpeg would pad a cut picture out with grey) and leaves no file open.
TEST(ImageReaders, BrokenCmykJpegsFailCleanly) {
    zox_test::temp_dir dir;
    const bytes_t file = cmyk_jpeg(true, false);
    const size_t descriptors = open_descriptors();
    for (size_t n = 0; n < file.size(); ++n) {
        const decoded d = decode(load_jpeg_rgba, write(dir, "cut.jpg", bytes_t(file.begin(), file.begin() + n)));
        ASSERT_FALSE(d.ok) << "cut at " << n;
        ASSERT_EQ(d.out, "Fail to load in image\n") << "cut at " << n;
    }
    // A Huffman table numbered 15: libjpeg stops with an error.
    bytes_t bad = file;
    size_t i = 2;
    while (i + 4 < bad.size() && bad[i + 1] != 0xC4) i += 2 + (bad[i + 2] << 8 | bad[i + 3]);
    ASSERT_LT(i + 4, bad.size());
    bad[i + 4] = 0x1F;
    const decoded d = decode(load_jpeg_rgba, write(dir, "bad.jpg", bad));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.out, "Fail to load in image\n");
    EXPECT_EQ(open_descriptors(), descriptors);
}

// Missing files, and what is not a regular file (a folder, a FIFO that would
// block, devices that never end), fail at once.
TEST(ImageReaders, MissingFilesAndNullPaths) {
    zox_test::temp_dir dir;
    const std::string fifo = dir.file("pipe.img");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (reader_fn r : {load_bmp_rgba, load_gif_rgba, load_png_rgba, load_jpeg_rgba}) {
        for (const std::string& path : {std::string("/nonexistent/file"), dir.path(), fifo, std::string("/dev/zero"),
                                        std::string("/dev/urandom")}) {
            decoded d = decode(r, path);
            EXPECT_FALSE(d.ok) << path;
            EXPECT_EQ(d.out, "Fail to load in image\n") << path;
        }
        int w = 0, h = 0;
        unsigned char* p = nullptr;
        EXPECT_EQ(zox_test::capture_stdout([&] { p = r(nullptr, &w, &h); }), "No filename given.\n");
        EXPECT_EQ(p, nullptr);
    }
}

// Headers that make the decoders throw, crash, hang or allocate gigabytes are
// refused like any file that does not load.
TEST(ImageReaders, HostileHeadersAreRefused) {
    zox_test::temp_dir dir;
    bytes_t huge_chunk = png_start(1, 1);
    put32be(huge_chunk, 0x7FFFFFF0);
    huge_chunk.insert(huge_chunk.end(), {'z', 'T', 'X', 't', 'a', 0, 0});
    bytes_t cut_chunk = png_start(1, 1);
    put32be(cut_chunk, 100);
    cut_chunk.insert(cut_chunk.end(), {'I', 'D', 'A', 'T', 1, 2, 3});
    struct row {
        const char* what;
        reader_fn reader;
        bytes_t file;
    } rows[] = {
        {"BMP 100000 x 100000", load_bmp_rgba, bmp(100000, 100000, 24, 0)},
        {"BMP 65536 wide", load_bmp_rgba, bmp(65536, 16384, 32, 0)},
        {"BMP height INT_MIN", load_bmp_rgba, bmp(4, INT32_MIN, 24, 0)},
        {"BMP negative width", load_bmp_rgba, bmp(-4, 4, 24, 0)},
        {"BMP palette of 2^31 entries", load_bmp_rgba, bmp(4, 4, 8, 0x7FFFFFFF)},
        {"BMP palette of 257 entries", load_bmp_rgba, bmp(4, 4, 24, 257)},
        {"BMP info header of 2 GB", load_bmp_rgba, bmp(2, 2, 24, 0, {}, 0x7FFFFFFF)},
        {"BMP depth 2", load_bmp_rgba, bmp(2, 2, 2, 0)},
        {"BMP header cut short", load_bmp_rgba, bytes_t({'B', 'M', 0, 0})},
        {"BMP 16384 x 16384 without its rows", load_bmp_rgba, bmp(16384, 16384, 24, 0)},
        {"BMP 3 x 2 missing a byte of its last row", load_bmp_rgba, bmp(3, 2, 24, 0, {bytes_t(12, 1), bytes_t(8, 2)})},
        {"PNG 100000 x 100000", load_png_rgba, png_start(100000, 100000)},
        {"PNG 16385 wide", load_png_rgba, png_start(16385, 1)},
        {"PNG chunk length 2 GB", load_png_rgba, huge_chunk},
        {"PNG chunk past the end", load_png_rgba, cut_chunk},
        {"GIF screen 65535", load_gif_rgba, gif(65535, 65535, 1, 1)},
        {"GIF image 65535", load_gif_rgba, gif(1, 1, 65535, 65535)},
        {"GIF image 0 x 0", load_gif_rgba, gif(1, 1, 0, 0)},
        {"GIF offset grows the screen past 16384", load_gif_rgba, gif_at(1, 1, 16000, 1000, 1)},
        {"JPEG frame 65535 x 65535", load_jpeg_rgba,
         bytes_t({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0})},
        {"JPEG without a frame", load_jpeg_rgba, bytes_t({0xFF, 0xD8, 0xFF, 0xD9})},
    };
    for (const row& r : rows) {
        const decoded d = decode(r.reader, write(dir, "hostile", r.file));
        EXPECT_FALSE(d.ok) << r.what;
        EXPECT_EQ(d.out, "Fail to load in image\n") << r.what;
    }
}

// A picture of 2^25 pixels or more needs a file of at least a 64th of its RGBA
// bytes (2 MB for 4096 x 8192), whatever the format packs it in; one pixel row
// fewer, or a file of that size, passes the header check.
TEST(ImageReaders, LargePicturesNeedFilesOfAtLeastA64thOfTheirPixels) {
    zox_test::temp_dir dir;
    const size_t two_mb = size_t(4096) * 8192 * 4 / 64;
    auto rle_bmp = [](int32_t w, int32_t h) {
        bytes_t b = bmp(w, h, 8, 0);
        b[30] = 1;  // run-length coded: its rows are not checked against the file
        return b;
    };
    auto png = [&](uint32_t w, uint32_t h, size_t size) {
        bytes_t b = png_start(w, h);
        if (size > b.size() + 24) {  // a private chunk makes the file that long
            const size_t length = size - b.size() - 24;
            put32be(b, uint32_t(length));
            b.insert(b.end(), {'p', 'r', 'V', 't'});
            b.resize(b.size() + length + 4);
        }
        put32be(b, 0);
        b.insert(b.end(), {'I', 'E', 'N', 'D', 0, 0, 0, 0});
        return b;
    };
    auto jpeg = [](uint16_t w, uint16_t h) {
        return bytes_t({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1,
                        1, 0x11, 0});
    };
    auto padded = [](bytes_t b, size_t size) {
        if (b.size() < size) b.resize(size);
        return b;
    };
    auto gif_ok = [](const char* path) {
        int w, h;
        return gif_header_ok(path, &w, &h);
    };
    struct row {
        const char* what;
        bool (*check)(const char*);
        bytes_t file;
        bool ok;
    } rows[] = {
        {"PNG 4096 x 8192, small", png_header_ok, png(4096, 8192, 0), false},
        {"PNG 4096 x 8192, 2 MB", png_header_ok, png(4096, 8192, two_mb), true},
        {"PNG 4096 x 8192, a byte under 2 MB", png_header_ok, png(4096, 8192, two_mb - 1), false},
        {"PNG 4096 x 8191, small", png_header_ok, png(4096, 8191, 0), true},
        {"PNG 16384 x 16384, small", png_header_ok, png(16384, 16384, 0), false},
        {"JPEG 8192 x 4096, small", jpeg_header_ok, jpeg(8192, 4096), false},
        {"JPEG 8192 x 4096, 2 MB", jpeg_header_ok, padded(jpeg(8192, 4096), two_mb), true},
        {"JPEG 8191 x 4096, small", jpeg_header_ok, jpeg(8191, 4096), true},
        {"GIF 4096 x 8192, small", gif_ok, gif(4096, 8192, 4096, 8192), false},
        {"GIF 1 x 1 frame on a 4096 x 8192 screen, small", gif_ok, gif(4096, 8192, 1, 1), false},
        {"GIF 4096 x 8192, 2 MB", gif_ok, padded(gif(4096, 8192, 4096, 8192), two_mb), true},
        {"GIF 4096 x 8191, small", gif_ok, gif(4096, 8191, 4096, 8191), true},
        {"BMP run-length 4096 x 8192, small", bmp_header_ok, rle_bmp(4096, 8192), false},
        {"BMP run-length 4096 x 8192, 2 MB", bmp_header_ok, padded(rle_bmp(4096, 8192), two_mb), true},
        {"BMP run-length 4096 x 8191, small", bmp_header_ok, rle_bmp(4096, 8191), true},
    };
    for (const row& r : rows) EXPECT_EQ(r.check(write(dir, "large", r.file).c_str()), r.ok) << r.what;
}

TEST(ImageReaders, OversizedFrameInARealJpegIsRefused) {
    ZOX_REQUIRE_SHARED_DATA();
    // A valid JPEG whose frame header claims 65000 x 65000: FLTK would try to
    // allocate 12 GB for it.
    bytes_t b = zox_test::read_bytes(zox_test::shared_data_dir() + "/3ds/IMAGE1.jpg");
    size_t i = 2;
    while (i + 9 < b.size() && !(b[i + 1] >= 0xC0 && b[i + 1] <= 0xC2)) i += 2 + (b[i + 2] << 8 | b[i + 3]);
    ASSERT_LT(i + 9, b.size());
    b[i + 5] = b[i + 7] = 0xFD;
    b[i + 6] = b[i + 8] = 0xE8;
    zox_test::temp_dir dir;
    const decoded d = decode(load_jpeg_rgba, write(dir, "big.jpg", b));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.out, "Fail to load in image\n");
}

TEST(ImageReaders, RealJpegAndPngTextures) {
    ZOX_REQUIRE_SHARED_DATA();
    const std::string dir = zox_test::shared_data_dir() + "/3ds/";
    // The PNG against libpng, flipped.
    int w, h;
    bytes_t ref;
    ASSERT_TRUE(png_ref::read(dir + "test.png", &w, &h, &ref));
    decoded d = decode(load_png_rgba, dir + "test.png");
    ASSERT_TRUE(d.ok) << d.out;
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    for (int y = 0; y < h; ++y)
        ASSERT_TRUE(std::equal(d.pixels.begin() + size_t(y) * w * 4, d.pixels.begin() + size_t(y + 1) * w * 4,
                               ref.begin() + size_t(h - 1 - y) * w * 4))
            << "row " << y;
    // The JPEG against FLTK's own RGB, flipped and made opaque.
    d = decode(load_jpeg_rgba, dir + "CWALL02.jpg");
    ASSERT_TRUE(d.ok) << d.out;
    Fl_JPEG_Image jpeg((dir + "CWALL02.jpg").c_str());
    ASSERT_EQ(d.width, 800);
    ASSERT_EQ(d.height, 446);
    const unsigned char* rgb = reinterpret_cast<const unsigned char*>(jpeg.data()[0]);
    int bad = 0;
    for (int y = 0; y < 446 && bad < 5; ++y)
        for (int x = 0; x < 800 && bad < 5; ++x) {
            const unsigned char* s = rgb + 3 * (size_t(445 - y) * 800 + x);
            const uint8_t* p = &d.pixels[4 * (size_t(y) * 800 + x)];
            if (p[0] != s[0] || p[1] != s[1] || p[2] != s[2] || p[3] != 255) {
                ++bad;
                ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        }
}
