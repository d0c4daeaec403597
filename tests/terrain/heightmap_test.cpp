// Reading heightmaps into a terrain: orientation, path joining, the texture
// record and the refusals.
#include <zox/foundation.h>
#include <zox/terrain.h>

#include "support/gl_context.h"
#include "support/test_util.h"
#include "support/tga_file.h"
#include "terrain/hmap_image.h"
#include "terrain_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// A 2 x 2 24-bit TGA whose red bytes are 10, 20 on the bottom row and 30, 40 on
// the top row; green and blue carry other values that must not be read.
std::vector<uint8_t> tga_2x2(bool top_down) {
    std::vector<uint8_t> b = tga_file::header(tga_file::TRUE_COLOR, 2, 2, 24, top_down ? tga_file::TOP_FIRST : 0);
    const uint8_t bottom[] = {100, 200, 10, 101, 201, 20};  // B, G, R
    const uint8_t top[] = {102, 202, 30, 103, 203, 40};
    const uint8_t* first = top_down ? top : bottom;
    const uint8_t* second = top_down ? bottom : top;
    b.insert(b.end(), first, first + 6);
    b.insert(b.end(), second, second + 6);
    return b;
}

class Heightmap : public zox_test::GLTest {
protected:
    zox_test::temp_dir dir;
    std::string slash() const { return dir.path() + "/"; }
};

TEST_F(Heightmap, TwoByTwoReadsTopRowFirstInBothOrientations) {
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "stored top row first" : "stored bottom row first");
        zox_test::write_bytes(dir.file("h.tga"), tga_2x2(top_down));
        roam_probe t;
        const zox_texture tex = texture_record();
        ASSERT_TRUE(t.init(slash().c_str(), "h.tga", nullptr, 1, &tex));
        ASSERT_EQ(t.hmap_width, 2);
        ASSERT_EQ(t.hmap_height, 2);
        EXPECT_EQ(t.HDATA(0, 0), 30);
        EXPECT_EQ(t.HDATA(1, 0), 40);
        EXPECT_EQ(t.HDATA(0, 1), 10);
        EXPECT_EQ(t.HDATA(1, 1), 20);
        // The corners carry those heights at (column, height, row).
        const std::vector<zox_vertex>& v = t.vertices();
        ASSERT_GE(v.size(), 4u);
        EXPECT_EQ(v[0].pos, zox_point(0, 30, 0));
        EXPECT_EQ(v[1].pos, zox_point(1, 40, 0));
        EXPECT_EQ(v[2].pos, zox_point(0, 10, 1));
        EXPECT_EQ(v[3].pos, zox_point(1, 20, 1));
    }
}

TEST_F(Heightmap, DirectoryAndNameAreJoinedAsGiven) {
    zox_test::temp_dir cwd(true);
    ASSERT_EQ(mkdir("Data", 0755), 0);
    zox_test::write_bytes("Data/hill.tga", hmap_gen::tga_bytes(hmap_gen::flat(3, 3, 7)));
    zox_test::write_bytes("Datahill.tga", hmap_gen::tga_bytes(hmap_gen::flat(3, 3, 9)));
    const zox_texture tex = texture_record();
    const struct {
        const char *dir, *name;
        int height;
    } cases[] = {{"Data/", "hill.tga", 7},
                 {"Data", "hill.tga", 9},
                 {"", "Data/hill.tga", 7},
                 {"./", "Datahill.tga", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        roam_probe t;
        ASSERT_TRUE(t.init(c.dir, c.name, nullptr, 1, &tex));
        EXPECT_EQ(t.HDATA(1, 1), c.height);
    }
}

TEST_F(Heightmap, PassedTextureRecordReadsNoFile) {
    const std::string name = write_map(dir, "h.tga", hmap_gen::flat(33, 17, 5));
    const zox_texture tex = texture_record(42, 64, 8);
    roam_probe t;
    bool ok = false;
    const std::string out = zox_test::capture_stdout(
        [&] { ok = t.init(slash().c_str(), name.c_str(), "grass.tga", 1, &tex); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, "") << "the texture loader was asked for a file";
    EXPECT_EQ(t.tex_width, 64);
    EXPECT_EQ(t.tex_height, 8);
    ASSERT_EQ(t.mdata->textures.size(), 1u);
    EXPECT_EQ(t.mdata->textures[0].tex_id, 42u);
    EXPECT_EQ(t.mdata->materials[0].tex, 0);
    // One texel per sample: corner 3 gets (W / TW, H / TH).
    EXPECT_FLOAT_EQ(t.vertices()[3].u, 33.0f / 64);
    EXPECT_FLOAT_EQ(t.vertices()[3].v, 17.0f / 8);
}

TEST_F(Heightmap, TextureThatFailsToLoadGivesNameAndCoordinatesZero) {
    zox_test::temp_dir cwd(true);  // no grass.tga in "." or "Data"
    const std::string name = write_map(dir, "h.tga", hmap_gen::flat(9, 9, 5));
    roam_probe t;
    bool ok = false;
    const std::string out = zox_test::capture_stdout(
        [&] { ok = t.init(slash().c_str(), name.c_str(), "grass.tga", 1, nullptr); });
    ASSERT_TRUE(ok) << "a missing texture does not fail the terrain";
    EXPECT_NE(out.find("grass.tga"), std::string::npos) << out;
    ASSERT_EQ(t.mdata->textures.size(), 1u);
    EXPECT_EQ(t.mdata->textures[0].tex_id, 0u);
    for (const zox_vertex& v : t.vertices()) {
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
}

TEST_F(Heightmap, PathsUpTo255CharactersAreRead) {
    zox_test::temp_dir cwd(true);
    write_map(cwd, "h.tga", hmap_gen::flat(3, 3, 1));
    const zox_texture tex = texture_record();
    // "./" repeated, then "h.tga": 255 characters open the file, 256 do not.
    std::string dir255;
    for (int i = 0; i < 125; ++i) dir255 += "./";
    roam_probe t;
    EXPECT_TRUE(t.init(dir255.c_str(), "h.tga", nullptr, 1, &tex));

    zox_test::log_capture log(zox_logger::logger);
    const std::string dir256 = dir255 + "/";
    EXPECT_FALSE(t.init(dir256.c_str(), "h.tga", nullptr, 1, &tex));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zox_roam::init(): heightmap path longer than 255 characters"});
}

TEST_F(Heightmap, UnreadableHeightmapLogsTheReaderError) {
    zox_test::write_bytes(dir.file("short.tga"), std::vector<uint8_t>{0, 0, 2, 0, 0});
    const struct {
        const char* name;
        const char* error;
    } cases[] = {{"missing.tga", "cannot open file"}, {"short.tga", "bad image header"}};
    const zox_texture tex = texture_record();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zox_test::log_capture log(zox_logger::logger);
        roam_probe t;
        EXPECT_FALSE(t.init(slash().c_str(), c.name, nullptr, 1, &tex));
        // The line names the file.
        const std::string line = std::string("TGA Error: ") + c.error + " (" + slash() + c.name + ")";
        EXPECT_EQ(log.text(), line + "\n\n");
        EXPECT_EQ(zox_last_error(), line);
    }
}

TEST_F(Heightmap, HeightmapsNarrowerThanTwoSamplesAreRefused) {
    const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}};
    const zox_texture tex = texture_record();
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
        const std::string name = write_map(dir, "thin.tga", hmap_gen::flat(s[0], s[1], 3));
        zox_test::log_capture log(zox_logger::logger);
        roam_probe t;
        EXPECT_FALSE(t.init(slash().c_str(), name.c_str(), nullptr, 1, &tex));
        const std::string want = "zox_roam::init(): heightmap of " + std::to_string(s[0]) + " x " +
                                 std::to_string(s[1]) + " samples is below 2 x 2";
        EXPECT_EQ(log.lines(), std::vector<std::string>{want});
    }
}

}  // namespace

// A 4096 x 4096 heightmap in a 512 KB run-length file is 64 MB of picture,
// turned top row first where it lies: read in a child process with 100 MB of
// address space to spare, where a flipped copy beside it would not fit (the
// sanitizer build sets no limit, and checks the turn alone).
TEST_F(Heightmap, ALargePictureIsTurnedInPlace) {
    const int side = 4096;
    std::vector<uint8_t> b = tga_file::header(tga_file::RLE_TRUE_COLOR, side, side, 24);
    for (int packet = 0; packet < side * side / 128; ++packet) {
        const int row = packet * 128 / side;
        b.insert(b.end(), {0xFF, 1, 2, uint8_t(row == 0 ? 10 : row == side - 1 ? 90 : 50)});  // 128 x (B, G, R)
    }
    zox_test::write_bytes(dir.file("big.tga"), b);
    size_t in_use = 0;  // kB of address space the process holds now
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;)
        if (key == "VmSize:" && status >> in_use) break;
    ASSERT_GT(in_use, 0u);
    EXPECT_TRUE(zox_test::in_child_with_address_space((in_use << 10) + (size_t(100) << 20), [&] {
        hmap_image* image = load_hmap_image(slash().c_str(), "big.tga");
        const bool ok = image && image->width == side && image->pixels[0] == 90 &&
                        image->pixels[(size_t(side) * side - 1) * 4] == 10;
        delete image;
        return ok;
    }));
}
