// Bump maps: which pictures count as normal maps, height maps turned into normal
// maps (values worked out by hand), and the cache keeping a file's colour-map
// and bump-map textures apart.
#include "textures/texture_loader.h"

#include "support/gl_context.h"
#include "support/test_util.h"
#include "texture_fixture.h"
#include "support/tga_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t solid(int n, uint8_t r, uint8_t g, uint8_t b) {
    bytes_t px;
    for (int i = 0; i < n; ++i) px.insert(px.end(), {r, g, b, 255});
    return px;
}

// RGBA pixels of a grey picture from its heights.
bytes_t grey(const std::vector<uint8_t>& heights) {
    bytes_t px;
    for (uint8_t h : heights) px.insert(px.end(), {h, h, h, 255});
    return px;
}

uint8_t enc(float v) { return uint8_t((v * 0.5f + 0.5f) * 255); }

// The normal map of a dome: each texel the normal of a sphere cap over the
// picture, encoded as the cube map encodes directions.
bytes_t dome(int n) {
    bytes_t px;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1;
            const float z = std::sqrt(std::max(0.0f, 2.0f - u * u - v * v));
            const float len = std::sqrt(u * u + v * v + z * z);
            px.insert(px.end(), {enc(u / len), enc(v / len), enc(z / len), 255});
        }
    return px;
}

uint32_t next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

}  // namespace

TEST(BumpMaps, NormalMapsAreToldFromHeightMapsByTheirPixels) {
    uint32_t seed = 7;
    bytes_t noise, heights;
    for (int i = 0; i < 64; ++i) {
        noise.insert(noise.end(), {uint8_t(next(seed)), uint8_t(next(seed)), uint8_t(next(seed)), 255});
        const uint8_t h = uint8_t(next(seed));
        heights.insert(heights.end(), {h, h, h, 255});
    }
    bytes_t converted = heights;
    heights_to_normal_map(converted.data(), 8, 8, 100);
    // Nine tenths of the texels must look like unit normals.
    auto flat_but = [](int odd) {
        bytes_t px = solid(100, 128, 128, 255);
        for (int i = 0; i < odd; ++i) px[4 * size_t(i)] = px[4 * size_t(i) + 1] = px[4 * size_t(i) + 2] = 0;
        return px;
    };
    const struct {
        const char* name;
        bytes_t px;
        bool normal_map;
    } cases[] = {
        {"flat normal map", solid(100, 128, 128, 255), true},
        {"dome", dome(10), true},
        {"a height map converted", converted, true},
        {"9 texels in 100 off", flat_but(9), true},
        {"11 texels in 100 off", flat_but(11), false},
        {"grey 201 (unit length, leaning 55 degrees)", solid(100, 201, 201, 201), false},
        {"mid grey", solid(100, 128, 128, 128), false},
        {"random heights", heights, false},
        {"random colours", noise, false},
        {"sky blue", solid(100, 135, 206, 235), false},
        {"blue leaning down", solid(100, 128, 128, 20), false},
    };
    for (const auto& c : cases) {
        const int n = int(c.px.size() / 4), side = int(std::lround(std::sqrt(double(n))));
        EXPECT_EQ(is_normal_map(c.px.data(), side, n / side), c.normal_map) << c.name;
    }
}

// Heights 0, 64, 128, 192 in a row (wrapping: the first texel's left neighbour
// is the last). At x = 1 the central difference is (128 - 0) / 255 / 2 =
// 0.25098, times 4 at 100%: n = (-1.00392, 0, 1) / 1.41699 = (-0.70849, 0,
// 0.70572), stored as trunc((c / 2 + 0.5) x 255) = 37, 127, 217. At x = 0 and 3
// the difference is -0.25098: 217, 127, 217.
TEST(BumpMaps, HeightsBecomeNormalsByHand) {
    const bytes_t lean_neg{37, 127, 217, 255}, lean_pos{217, 127, 217, 255};
    bytes_t row = grey({0, 64, 128, 192});
    heights_to_normal_map(row.data(), 4, 1, 100);
    bytes_t want;
    for (const bytes_t* p : {&lean_pos, &lean_neg, &lean_neg, &lean_pos}) want.insert(want.end(), p->begin(), p->end());
    EXPECT_EQ(row, want);

    // The same heights up a column (rows bottom first) lean along v: green,
    // the bottom and top rows wrapping to each other.
    bytes_t column = grey({0, 64, 128, 192});
    heights_to_normal_map(column.data(), 1, 4, 100);
    want.clear();
    for (const bytes_t* p : {&lean_pos, &lean_neg, &lean_neg, &lean_pos}) {
        const bytes_t along_v{127, (*p)[0], (*p)[2], 255};
        want.insert(want.end(), along_v.begin(), along_v.end());
    }
    EXPECT_EQ(column, want);

    // 50%: k = 2, n = (-0.50196, 0, 1) / 1.11891 = (-0.44862, 0, 0.89373): 70, 127, 241.
    // 0%: flat. -100%: dents, the lean mirrored.
    const struct {
        float amount;
        bytes_t at1;
    } amounts[] = {{50, {70, 127, 241, 255}}, {0, {127, 127, 255, 255}}, {-100, {217, 127, 217, 255}}};
    for (const auto& a : amounts) {
        bytes_t px = grey({0, 64, 128, 192});
        heights_to_normal_map(px.data(), 4, 1, a.amount);
        EXPECT_EQ(bytes_t(px.begin() + 4, px.begin() + 8), a.at1) << "amount " << a.amount;
    }

    // A colour picture is read by its luminance: pure green (0.587 x 255 =
    // 149.7) next to black is the same slope as grey 150 next to 0, to a byte.
    bytes_t colour{0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255};
    bytes_t same = grey({0, 150, 0});
    heights_to_normal_map(colour.data(), 3, 1, 100);
    heights_to_normal_map(same.data(), 3, 1, 100);
    for (size_t i = 0; i < colour.size(); ++i) EXPECT_NEAR(colour[i], same[i], 1) << "byte " << i;
}

// A height map becomes a normal map in place: a map as large as memory allows
// converts without a second picture's worth of heights. Run in a child whose
// address space ends 16 MiB past the 64 MiB picture.
TEST(BumpMaps, ConversionNeedsNoSecondPicture) {
    const int side = 4096;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bytes_t px(size_t(side) * side * 4, 100);
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
        std::fclose(statm);
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(16) << 20);
        const rlimit as{limit, limit};
        if (setrlimit(RLIMIT_AS, &as) != 0) _exit(3);
        heights_to_normal_map(px.data(), side, side, 100);
        const bool flat = px[0] == 127 && px[1] == 127 && px[2] == 255 && px[3] == 255;
        _exit(flat ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
}

class BumpMapLoading : public zox_test::GLTest {};

TEST_F(BumpMapLoading, CacheKeepsColourAndBumpUsesApart) {
    zox_test::temp_dir dir;
    using texture_fixture::put;
    tga_file::image t;
    t.width = 4;
    t.height = 1;
    for (uint8_t h : {0, 64, 128, 192}) t.data.insert(t.data.end(), {h, h, h});
    put(dir.file("bumps_grey.tga"), tga_file::bytes(t));
    tga_file::image n;
    n.width = n.height = 2;
    for (int i = 0; i < 4; ++i) n.data.insert(n.data.end(), {255, 128, 128});  // B, G, R: flat
    put(dir.file("bumps_normal.tga"), tga_file::bytes(n));
    const std::vector<std::string> dirs = {dir.path()};
    const std::string context = texture_dirs_context(dirs);

    unsigned ids[4];
    zox_test::capture_stdout([&] {
        unsigned short w, h;
        ids[0] = load_texture_in("bumps_grey.tga", dirs, &w, &h, true, true);
        ids[1] = load_bump_texture_in("bumps_grey.tga", dirs, 100, &w, &h, true, true);
        ids[2] = load_bump_texture_in("bumps_grey.tga", dirs, 50, &w, &h, true, true);
        ids[3] = load_bump_texture_in("bumps_grey.tga", dirs, 100, &w, &h, true, true);
    });
    EXPECT_NE(ids[0], 0u);
    EXPECT_NE(ids[1], ids[0]) << "the colour map and the bump map are two textures";
    EXPECT_NE(ids[2], ids[1]) << "another amount, another normal map";
    EXPECT_EQ(ids[3], ids[1]) << "the same amount again is a cache hit";

    const texture_cache_entry* colour = find_cached_texture("bumps_grey.tga", context);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->tex_id, ids[0]);
    glBindTexture(GL_TEXTURE_2D, ids[0]);
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), grey({0, 64, 128, 192})) << "the colour map is the picture";
    EXPECT_FALSE(colour->from_heights);
    for (const texture_cache_entry* e = texture_cache; e; e = e->next)
        if (e->tex_id == ids[1]) {
            EXPECT_EQ(e->use, texture_use::bump);
            EXPECT_TRUE(e->from_heights);
            EXPECT_EQ(e->bump_amount, 100.0f);
        }
    // What OpenGL holds is the normal map.
    glBindTexture(GL_TEXTURE_2D, ids[1]);
    const bytes_t uploaded = zox_test::read_texture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(bytes_t(uploaded.begin() + 4, uploaded.begin() + 8), bytes_t({37, 127, 217, 255}));

    // A normal map is used as it is, whatever the amount.
    unsigned normal[2];
    zox_test::capture_stdout([&] {
        unsigned short w, h;
        normal[0] = load_bump_texture_in("bumps_normal.tga", dirs, 100, &w, &h, true, true);
        normal[1] = load_bump_texture_in("bumps_normal.tga", dirs, 30, &w, &h, true, true);
    });
    EXPECT_EQ(normal[1], normal[0]);
    const texture_cache_entry* e = find_cached_texture("bumps_normal.tga", context, texture_use::bump);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->from_heights);
    glBindTexture(GL_TEXTURE_2D, normal[0]);
    EXPECT_EQ(zox_test::read_texture(GL_TEXTURE_2D, 0), solid(4, 128, 128, 255)) << "kept as it is";
    EXPECT_EQ(find_cached_texture("bumps_normal.tga", context), nullptr) << "never loaded as a colour map";
}
