// The zox program as a user runs it: bad command lines, bad scenes and
// missing files give their message and exit status without drawing; a missing
// texture is drawn without; a good run writes its frames and its summary.
#include "viewer_util.h"

#include "support/test_util.h"
#include "write3ds.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

namespace {

using zox_test::file_exists;
using zox_test::temp_dir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void write_text(const std::string& path, const std::string& text) {
    zox_test::write_bytes(path, text.data(), text.size());
}

// A flat 17 x 17 heightmap, 24-bit TGA.
std::vector<uint8_t> flat_heightmap() {
    std::vector<uint8_t> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0, 17, 0, 24, 0};
    for (int i = 0; i < 17 * 17; ++i) t.insert(t.end(), {10, 10, 10});
    return t;
}

// A 4 x 4 quad facing +z whose material's colour map is `map`.
std::vector<uint8_t> quad_model(const std::string& map) {
    write3ds::model m;
    write3ds::material mat;
    mat.name = "paint";
    mat.has_diffuse = mat.has_ambient = true;
    mat.diffuse = mat.ambient = {200, 50, 50};
    mat.transparency = 0;
    mat.map = map;
    m.materials.push_back(mat);
    write3ds::mesh q;
    q.material = "paint";
    q.positions = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
    q.texcoords = {0, 1, 1, 1, 1, 0, 0, 0};
    q.faces = {0, 1, 2, 0, 2, 3};
    m.meshes.push_back(q);
    return write3ds::write_model(m);
}

struct cli_case {
    const char* name;
    std::vector<std::string> args;  // "SCENE" stands for the case's scene file
    const char* scene;              // written to scene.xml when not null
    int status;
    const char* message;
};

TEST(ZoxView, BadInputsGiveTheirMessageAndStatusWithoutDrawing) {
    const std::string sample = sample_scene();
    const cli_case cases[] = {
        {"no command", {}, nullptr, 2, "usage: zox view SCENE.xml"},
        {"unknown command", {"show", "x.xml"}, nullptr, 2, "zox: unknown command show"},
        {"no scene", {"view"}, nullptr, 2, "zox: view needs a scene file"},
        {"two scenes", {"view", "a.xml", "b.xml"}, nullptr, 2, "zox: view takes one scene file"},
        {"unknown option", {"view", sample, "--fast"}, nullptr, 2, "zox: unknown option --fast"},
        {"bad size", {"view", sample, "--size", "10x10"}, nullptr, 2, "--size needs WIDTHxHEIGHT"},
        {"bad frames", {"view", sample, "--frames", "0"}, nullptr, 2, "--frames needs a number from 1"},
        {"missing scene file", {"view", "absent.xml"}, nullptr, 1,
         "zox: cannot read absent.xml: No such file or directory"},
        {"bad XML", {"view", "SCENE"}, "<scene><camera>", 1, "scene.xml:1: not well-formed XML"},
        {"unknown element", {"view", "SCENE"}, "*<fog density='0.1'/>\n", 1, "scene.xml:3: <fog>: unknown element"},
        {"missing model", {"view", "SCENE"}, "*<model file='models/nothere.3ds'/>\n", 1,
         "scene.xml:3: <model>: cannot load models/nothere.3ds: load_3ds(): can't open 3ds file models/nothere.3ds"},
        {"missing heightmap", {"view", "SCENE"}, "*<terrain heightmap='Data/none.tga'/>\n", 1,
         "scene.xml:3: <terrain>: cannot open the heightmap Data/none.tga"},
    };
    for (const cli_case& c : cases) {
        temp_dir dir;
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "SCENE" ? "scene.xml" : a);
        if (c.scene) {
            const std::string text = c.scene[0] == '*' ? scene_xml(c.scene + 1) : std::string(c.scene);
            write_text(dir.file("scene.xml"), text);
        }
        args.insert(args.end(), {"--out", "frames"});
        if (c.args.empty()) args.clear();
        const run_result r = run_zox(args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << c.name << "\n" << r.err;
        EXPECT_FALSE(file_exists(dir.file("frames/frame_0001.png"))) << c.name;
    }
}

TEST(ZoxView, AMissingTextureIsDrawnWithoutAndSaidSo) {
    temp_dir dir;
    zox_test::write_bytes(dir.file("quad.3ds"), quad_model("nothere.tga"));
    zox_test::write_bytes(dir.file("flat.tga"), flat_heightmap());
    // A model in a folder of its own finds the texture beside it.
    ASSERT_EQ(::mkdir(dir.file("models").c_str(), 0755), 0);
    zox_test::write_bytes(dir.file("models/far.3ds"), quad_model("beside.tga"));
    zox_test::write_bytes(dir.file("models/beside.tga"), flat_heightmap());
    write_text(dir.file("scene.xml"),
               scene_xml("<terrain heightmap='flat.tga' texture='grass.tga' position='-8 -3 -8'/>\n"
                         "<light kind='main' position='0 10 20'/>\n"
                         "<model file='quad.3ds'/>\n"
                         "<model file='models/far.3ds' position='100 0 0'/>\n"));
    const run_result r = run_zox({"view", "scene.xml", "--out", "frames", "--size", "64x48"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "zox: warning: quad.3ds: texture nothere.tga (colour map of material paint) was not "
                           "found in . or Data, nor beside the model; drawing without it"))
        << r.err;
    EXPECT_FALSE(has(r.err, "beside.tga")) << r.err;
    EXPECT_TRUE(has(r.err, "zox: warning: terrain texture grass.tga was not found")) << r.err;
    rgb_image frame;
    ASSERT_TRUE(read_png(dir.file("frames/frame_0001.png"), frame));
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    // The quad still covers the middle of the frame, in its material's red.
    const uint8_t* mid = &frame.px[(size_t(24) * 64 + 32) * 3];
    EXPECT_GT(mid[0], mid[1] + 40) << int(mid[0]) << " " << int(mid[1]) << " " << int(mid[2]);
}

TEST(ZoxView, FramesFollowThePathAndTheRunEndsWithASummary) {
    temp_dir dir;
    const run_result r =
        run_zox({"view", sample_scene(), "--out", dir.file("frames"), "--frames", "3", "--size", "160x120"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<rgb_image> frames(3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(read_png(dir.file("frames/frame_000" + std::to_string(i + 1) + ".png"), frames[size_t(i)]));
        EXPECT_EQ(frames[size_t(i)].width, 160);
        EXPECT_EQ(frames[size_t(i)].height, 120);
    }
    EXPECT_FALSE(file_exists(dir.file("frames/frame_0004.png")));
    EXPECT_NE(frames[0].px, frames[1].px);
    EXPECT_NE(frames[1].px, frames[2].px);
    // Progress of the long work, then the figures of the run.
    for (const char* step : {"zox: building the terrain from Data/terrain.tga", "zox: loading models/house.3ds",
                             "zox: loading models/statue.3ds, subdivided 3 times", "zox: building the octree over",
                             "zox: frame 3/3: "})
        EXPECT_TRUE(has(r.err, step)) << step << "\n" << r.err;
    const std::regex summary(
        "zox: summary: load [0-9.]+ s \\([0-9]+ units, [0-9]+ references, [0-9]+ triangles\\); 3 frames, "
        "mean frame time [0-9.]+ ms, [0-9]+ triangles per frame\n");
    EXPECT_TRUE(std::regex_search(r.err, summary)) << r.err;
}

}  // namespace
