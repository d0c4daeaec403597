// The 3DS walk behind `zox info`, and the command itself on a file that holds
// one of everything the library leaves unused.
#include "chunk_survey.h"
#include "viewer_util.h"

#include "support/test_util.h"
#include "support/tga_file.h"
#include "write3ds.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace write3ds;
using zox_test::temp_dir;

void float_colour(chunk_writer& w, uint16_t id, float r, float g, float b) {
    w.begin(id);
    w.begin(COLOR_F);
    w.f32(r);
    w.f32(g);
    w.f32(b);
    w.end();
    w.end();
}

void map_chunk(chunk_writer& w, uint16_t id, const char* name) {
    w.begin(id);
    w.str_chunk(MAP_NAME, name);
    w.end();
}

void vertex_list(chunk_writer& w) {
    w.begin(VERTICES);
    w.u16(4);
    const float p[12] = {0, 0, 0, 2, 0, 0, 2, 3, 0, 0, 3, -1};
    for (float f : p) w.f32(f);
    w.end();
}

void group(chunk_writer& w, const char* material, uint16_t face) {
    w.begin(FACE_MATERIAL);
    w.str(material);
    w.u16(1);
    w.u16(face);
    w.end();
}

// One of every thing the library skips or leaves without effect: a colour in
// an unknown form, an unused map, a map that resolves to nothing, a local frame
// that no node uses, a second vertex set, a light and animated keyframes; and
// two material groups and smoothing groups, which it uses.
std::vector<uint8_t> everything_file() {
    chunk_writer w;
    w.begin(MAIN);
    w.begin(MODEL);
    w.begin(MATERIAL);
    w.str_chunk(MAT_NAME, "red");
    w.color24_chunk(MAT_AMBIENT, 10, 0, 0);
    float_colour(w, MAT_DIFFUSE, 1, 0, 0);
    w.begin(MAT_SPECULAR);
    w.begin(0x0015);  // no colour form the library knows
    w.u8(1);
    w.end();
    w.end();
    map_chunk(w, MAT_COLOR_MAP, "missing.tga");
    map_chunk(w, 0xA210, "alpha.tga");
    w.end();
    w.begin(MATERIAL);
    w.str_chunk(MAT_NAME, "blue");
    w.color24_chunk(MAT_DIFFUSE, 0, 0, 255);
    map_chunk(w, MAT_COLOR_MAP, "found.tga");
    w.end();
    w.begin(OBJECT);
    w.str("box");
    w.begin(TRIMESH);
    vertex_list(w);
    vertex_list(w);
    w.begin(FACES);
    w.u16(2);
    const uint16_t faces[8] = {0, 1, 2, 7, 0, 2, 3, 7};
    for (uint16_t f : faces) w.u16(f);
    group(w, "red", 0);
    group(w, "blue", 1);
    w.begin(0x4150);
    w.u32(1);
    w.u32(1);
    w.end();
    w.end();
    w.begin(MESH_MATRIX);
    for (int i = 0; i < 12; ++i) w.f32(i % 4 == 0 ? 1.0f : 0.0f);
    w.end();
    w.end();
    w.end();
    w.begin(OBJECT);
    w.str("lamp");
    w.begin(LIGHT);
    w.f32(0);
    w.f32(5);
    w.f32(0);
    w.end();
    w.end();
    w.end();
    w.begin(KEYFRAMES);
    w.begin(OBJECT_NODE);  // names no object of the file; two position keys
    w.str_chunk(NODE_HEADER, "ghost");
    w.begin(POS_TRACK);
    w.u16(0);
    w.u32(0);
    w.u32(0);
    w.u32(2);
    for (int k = 0; k < 2; ++k) {
        w.u32(uint32_t(k * 10));
        w.u16(0);
        w.f32(0), w.f32(0), w.f32(float(k));
    }
    w.end();
    w.end();
    w.end();
    w.end();
    return w.take();
}

// A 2 x 2 24-bit TGA.
std::vector<uint8_t> tiny_tga() {
    std::vector<uint8_t> t = tga_file::header(tga_file::TRUE_COLOR, 2, 2, 24);
    for (int i = 0; i < 4; ++i) t.insert(t.end(), {0, 128, 255});
    return t;
}

TEST(Inspect3ds, FindsWhatTheLibraryLeavesUnused) {
    const std::vector<uint8_t> file = everything_file();
    inspected_file info;
    survey_3ds(file.data(), file.size(), info);
    EXPECT_EQ(info.problem, "");
    ASSERT_EQ(info.materials.size(), 2u);
    const inspected_material& red = info.materials[0];
    EXPECT_EQ(red.name, "red");
    ASSERT_EQ(red.skipped_values.size(), 1u);  // 24-bit and float colours are read
    EXPECT_EQ(red.skipped_values[0], "specular colour");
    ASSERT_EQ(red.maps.size(), 2u);
    EXPECT_EQ(red.maps[0].id, 0xA200);
    EXPECT_EQ(red.maps[0].name, "missing.tga");
    EXPECT_TRUE(map_is_used(red.maps[0].id));
    EXPECT_EQ(red.maps[1].name, "alpha.tga");
    EXPECT_FALSE(map_is_used(red.maps[1].id));
    EXPECT_STREQ(map_kind_name(red.maps[1].id), "opacity map");

    ASSERT_EQ(info.meshes.size(), 1u);
    const inspected_mesh& box = info.meshes[0];
    EXPECT_EQ(box.object, "box");
    EXPECT_EQ(box.vertex_sets, 2u);
    EXPECT_EQ(box.faces, 2u);
    ASSERT_EQ(box.groups.size(), 2u);
    EXPECT_EQ(box.groups[0].material, "red");
    EXPECT_EQ(box.groups[1].material, "blue");
    EXPECT_TRUE(box.smoothing);
    EXPECT_TRUE(box.local_frame);
    EXPECT_EQ(info.lights, 1u);
    EXPECT_EQ(info.cameras, 0u);
    EXPECT_EQ(info.object_nodes, std::vector<std::string>{"ghost"});
    EXPECT_TRUE(info.animated);
}

TEST(Inspect3ds, EveryCutOfAFileStopsWithAProblem) {
    const std::vector<uint8_t> file = everything_file();
    for (size_t n = 1; n < file.size(); ++n) {
        // A buffer of exactly n bytes, so that a read past it is caught.
        const std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
        inspected_file info;
        survey_3ds(cut.data(), cut.size(), info);
        EXPECT_NE(info.problem, "") << "cut at " << n;
    }
    // Names are read whole, as the library does; one without its terminator
    // inside its chunk is a problem.
    for (bool terminated : {true, false}) {
        chunk_writer w;
        w.begin(MAIN);
        w.begin(MODEL);
        w.begin(MATERIAL);
        w.begin(MAT_NAME);
        w.raw("abcdefghijklmnopqrstuvwxyz", terminated ? 27 : 26);
        w.end();
        w.end();
        w.end();
        w.end();
        const std::vector<uint8_t> long_name = w.take();
        inspected_file info;
        survey_3ds(long_name.data(), long_name.size(), info);
        if (terminated) {
            ASSERT_EQ(info.materials.size(), 1u);
            EXPECT_EQ(info.materials[0].name, "abcdefghijklmnopqrstuvwxyz");
        } else {
            EXPECT_NE(info.problem, "");
        }
    }
}

// A chunk must hold at least its own header: a shorter length is where the
// walk stops (a length of 0 would never move on), one of 6 is an empty chunk.
TEST(Inspect3ds, AChunkShorterThanItsHeaderIsAProblem) {
    for (uint32_t length = 0; length <= 6; ++length) {
        chunk_writer w;
        w.begin(MAIN);
        w.begin(MODEL);
        w.begin(0x1234);  // a chunk of no kind the walk knows, at byte 12
        w.end_with_length(length);
        w.end();
        w.end();
        const std::vector<uint8_t> file = w.take();
        inspected_file info;
        survey_3ds(file.data(), file.size(), info);
        EXPECT_EQ(info.problem, length < 6 ? "a chunk length is below 6 or runs past its parent at byte 12" : "")
            << "length " << length;
    }
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ZoxInfo, ReportsMeshesMaterialsTexturesAndWhatIsUnused) {
    temp_dir dir;
    zox_test::write_bytes(dir.file("everything.3ds"), everything_file());
    ASSERT_EQ(::mkdir(dir.file("Data").c_str(), 0755), 0);
    zox_test::write_bytes(dir.file("Data/found.tga"), tiny_tga());

    const run_result r = run_zox({"info", "everything.3ds"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& o = r.out;
    EXPECT_TRUE(has(o, "everything.3ds: 1 mesh, 2 materials, 2 textures")) << o;
    EXPECT_TRUE(has(o, "bounding box: min (0, 0, -1)  max (2, 3, 0)")) << o;
    EXPECT_TRUE(has(o, "0 \"box\": 4 vertices, 2 faces, materials \"red\" (1 face), \"blue\" (1 face)\n")) << o;
    EXPECT_TRUE(has(o, "colour map \"found.tga\": found at Data/found.tga, 2 x 2")) << o;
    EXPECT_TRUE(has(o, "colour map \"missing.tga\": not found, or not readable, in . or Data, nor beside the model"))
        << o;
    const char* unused[] = {
        "mesh \"box\": a local frame (0x4160); no keyframer node places the mesh, it is drawn as stored",
        "mesh \"box\": 2 vertex sets; only the first is drawn",
        "material \"red\": specular colour in a form the library does not read; left at its default",
        "material \"red\": opacity map \"alpha.tga\"",
        "keyframe data (0xB000, 80 bytes) is animated; objects are placed as at frame 0, nothing moves",
        "1 light and 0 cameras",
        "colour map \"missing.tga\" of material \"red\" resolved to nothing",
    };
    for (const char* u : unused) EXPECT_TRUE(has(o, std::string("  - ") + u)) << u << "\n" << o;
    // Material groups and smoothing groups are used now: nothing says otherwise.
    EXPECT_FALSE(has(o, "group")) << o;
    // The texture loader's own search lines stay out of the report.
    EXPECT_FALSE(has(o, "Trying")) << o;
}

TEST(ZoxInfo, AFileTheLibraryUsesWhollyHasNothingUnused) {
    // Textures are searched from the working folder, as the library does.
    temp_dir dir;
    ASSERT_EQ(::symlink((sample_dir() + "/Data").c_str(), dir.file("Data").c_str()), 0);
    const run_result r = run_zox({"info", sample_dir() + "/models/house.3ds"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "colour map \"brick.tga\": found at Data/brick.tga, 128 x 128")) << r.out;
    EXPECT_TRUE(has(r.out, "  nothing: everything in the file is used")) << r.out;
}

TEST(ZoxInfo, AFileThatDoesNotLoadFailsWithTheLogsMessage) {
    temp_dir dir;
    std::vector<uint8_t> cut = everything_file();
    cut.resize(cut.size() - 30);
    zox_test::write_bytes(dir.file("cut.3ds"), cut);
    run_result r = run_zox({"info", "cut.3ds"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "zox: cannot load cut.3ds: load_3ds(): bad chunk length.")) << r.err;

    r = run_zox({"info", "absent.3ds"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "zox: cannot read absent.3ds")) << r.err;

    // What is not a regular file: refused at once, no hang, no abort.
    ASSERT_EQ(mkfifo(dir.file("pipe.3ds").c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), dir.file("pipe.3ds"), std::string("/dev/urandom")}) {
        r = run_zox({"info", path}, dir.path());
        EXPECT_FALSE(r.timed_out) << path;
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_TRUE(has(r.err, "zox: cannot read " + path + ": not a regular file")) << r.err;
    }

    // A file of another kind is not an empty model.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    zox_test::write_bytes(dir.file("picture.3ds"), png);
    r = run_zox({"info", "picture.3ds"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "zox: cannot load picture.3ds: load_3ds(): not a 3DS file")) << r.err;
}

}  // namespace
