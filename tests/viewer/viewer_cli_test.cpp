// The zox program as a user runs it: bad command lines, bad scenes and
// missing files give their message and exit status without drawing; a missing
// texture is drawn without; a good run writes its frames and its summary; the
// library's failures reach the user once, and no run leaves a log file; the
// octree culls in outline mode too.
#include "viewer_util.h"

#include "support/test_util.h"
#include "support/tga_file.h"
#include "write3ds.h"

#include <gtest/gtest.h>

#include <dirent.h>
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
    std::vector<uint8_t> t = tga_file::header(tga_file::TRUE_COLOR, 17, 17, 24);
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
        {"no command", {}, nullptr, 2, "usage: zox view [SCENE.xml | MODEL.3ds]"},
        {"unknown command", {"show", "x.xml"}, nullptr, 2, "zox: unknown command show"},
        {"two scenes", {"view", "a.xml", "b.xml"}, nullptr, 2, "zox: view takes one scene file or model"},
        {"unknown option", {"view", sample, "--fast"}, nullptr, 2, "zox: unknown option --fast"},
        {"bad size", {"view", sample, "--size", "10x10"}, nullptr, 2, "--size needs WIDTHxHEIGHT"},
        {"bad frames", {"view", sample, "--frames", "0"}, nullptr, 2, "--frames needs a number from 1"},
        {"missing scene file",
         {"view", "absent.xml"},
         nullptr,
         1,
         "zox: cannot read absent.xml: No such file or directory"},
        {"bad XML", {"view", "SCENE"}, "<scene><camera>", 1, "scene.xml:1: not well-formed XML"},
        {"unknown element", {"view", "SCENE"}, "*<fog density='0.1'/>\n", 1, "scene.xml:3: <fog>: unknown element"},
        {"missing model",
         {"view", "SCENE"},
         "*<model file='models/nothere.3ds'/>\n",
         1,
         "scene.xml:3: <model>: cannot load models/nothere.3ds: load_3ds(): can't open 3ds file models/nothere.3ds"},
        {"missing heightmap",
         {"view", "SCENE"},
         "*<terrain heightmap='Data/none.tga'/>\n",
         1,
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
    EXPECT_TRUE(has(r.err,
                    "zox: warning: quad.3ds: texture nothere.tga (colour map of material paint) was not "
                    "found, or could not be read, in . or Data, nor beside the model; drawing without it"))
        << r.err;
    EXPECT_FALSE(has(r.err, "beside.tga")) << r.err;
    EXPECT_TRUE(has(r.err, "zox: warning: terrain texture grass.tga was not found, or could not be read")) << r.err;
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
    const run_result r = run_zox(
        {"view", sample_scene(), "--out", dir.file("frames"), "--frames", "3", "--size", "160x120"});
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
    for (const char* step :
         {"zox: building the terrain from Data/terrain.tga", "zox: loading models/house.3ds",
          "zox: loading models/statue.3ds, subdivided 3 times", "zox: building the octree over", "zox: frame 3/3: "})
        EXPECT_TRUE(has(r.err, step)) << step << "\n" << r.err;
    const std::regex summary(
        "zox: summary: load [0-9.]+ s \\([0-9]+ units, [0-9]+ references, [0-9]+ triangles\\); 3 frames, "
        "mean frame time [0-9.]+ ms, [0-9]+ triangles per frame\n");
    EXPECT_TRUE(std::regex_search(r.err, summary)) << r.err;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The names of every file under root whose name is a log of the library's.
void find_logs(const std::string& root, std::vector<std::string>& out) {
    DIR* d = opendir(root.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            find_logs(path, out);
        else if (name.compare(0, 4, "zox_") == 0 && name.size() > 8 &&
                 name.compare(name.size() - 8, 8, "_log.txt") == 0)
            out.push_back(path);
    }
    closedir(d);
}

// The box of box_model with a keyframer section whose node chunk is too short:
// the library drops the keyframes, logs it and loads the model.
std::vector<uint8_t> box_with_broken_keyframes() {
    std::vector<uint8_t> file = box_model(0, 0, 0, 1, 1, 1);
    write3ds::chunk_writer w;
    w.begin(write3ds::KEYFRAMES);
    w.begin(write3ds::OBJECT_NODE);
    w.end_with_length(3);
    w.end();
    const std::vector<uint8_t>& kf = w.bytes();
    file.insert(file.end(), kf.begin(), kf.end());
    const uint32_t main_length = uint32_t(file.size());  // MAIN holds it all
    for (int i = 0; i < 4; ++i) file[size_t(2 + i)] = uint8_t(main_length >> (8 * i));
    return file;
}

TEST(ZoxProgram, LeavesNoLogFileWhereItStartsOrReads) {
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("start").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("scene").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("scene/models").c_str(), 0755), 0);
    zox_test::write_bytes(dir.file("scene/models/box.3ds"), box_model(0, 0, 0, 1, 1, 1));
    zox_test::write_bytes(dir.file("scene/models/broken.3ds"), std::vector<uint8_t>{0x4D, 0x4D, 3, 0, 0, 0});
    zox_test::write_bytes(dir.file("scene/models/keyframes.3ds"), box_with_broken_keyframes());
    write_text(dir.file("scene/scene.xml"), scene_xml("<model file='models/box.3ds' subdivide='1'/>\n"
                                                      "<model file='models/keyframes.3ds' position='3 0 0'/>\n"));
    write_text(dir.file("scene/bad.xml"), scene_xml("<model file='models/broken.3ds'/>\n"));
    // The library would log into the working folder (an empty ZOX_LOG_DIR is none).
    const std::vector<std::pair<std::vector<std::string>, int>> runs = {
        {{"view", "../scene/scene.xml"}, 0},
        {{"view", "../scene/models/box.3ds"}, 0},
        {{"view", "../scene/bad.xml"}, 1},
        {{"view", "../scene/models/broken.3ds"}, 1},
        {{"info", "../scene/models/keyframes.3ds"}, 0},
        {{"info", "../scene/models/broken.3ds"}, 1},
        {{"view"}, 0},  // the sample scene beside the program
    };
    for (const auto& run_case : runs) {
        std::vector<std::string> argv{zox_program()};
        argv.insert(argv.end(), run_case.first.begin(), run_case.first.end());
        if (argv[1] == "view") argv.insert(argv.end(), {"--frames", "1", "--size", "64x48"});
        const run_result r = run(argv, {"ZOX_LOG_DIR="}, dir.file("start"));
        EXPECT_EQ(r.status, run_case.second) << argv[1] << " " << argv[2] << "\n" << r.err;
    }
    std::vector<std::string> logs;
    find_logs(dir.path(), logs);
    EXPECT_TRUE(logs.empty()) << logs.size() << " log files, the first " << logs[0];
}

TEST(ZoxProgram, TellsALibraryFailureOnce) {
    temp_dir dir;
    zox_test::write_bytes(dir.file("keyframes.3ds"), box_with_broken_keyframes());
    zox_test::write_bytes(dir.file("broken.3ds"), std::vector<uint8_t>{0x4D, 0x4D, 3, 0, 0, 0});
    // A failure the load survives is a warning...
    run_result r = run_zox({"view", "keyframes.3ds", "--size", "64x48", "--out", "frames"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "zox: warning: load_3ds(): keyframe data dropped."), 1u) << r.err;
    // ... one that fails the load is quoted by the error, and only there.
    r = run_zox({"view", "broken.3ds", "--size", "64x48", "--out", "frames"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "zox: cannot load broken.3ds: load_3ds(): bad chunk length.")) << r.err;
    EXPECT_EQ(count(r.err, "bad chunk length"), 1u) << r.err;
    // Library progress shows only when asked for.
    EXPECT_FALSE(has(r.err, "chunk: 4d4d")) << r.err;
    r = run_zox({"view", "broken.3ds", "--verbose", "--out", "frames"}, dir.path());
    EXPECT_TRUE(has(r.err, "zox: library: chunk: 4d4d")) << r.err;
}

// Two boxes in the octree, one in front of the camera and one far behind it;
// only the octree culls them (references do not). It queues the front box's
// 12 faces alone, as triangles or, in outline mode, as edges from the first
// frame on.
TEST(ZoxView, TheOctreeCullsInOutlineModeToo) {
    temp_dir dir;
    zox_test::write_bytes(dir.file("box.3ds"), box_model(0, 0, 0, 1, 1, 1));
    write_text(dir.file("scene.xml"),
               scene_xml("<hud show='false'/>\n<light kind='main' position='0 10 20'/>\n"
                         "<model file='box.3ds' octree='true' cull='false'/>\n"
                         "<model file='box.3ds' position='0 0 900' octree='true' cull='false'/>\n"));
    for (const bool outline : {false, true}) {
        SCOPED_TRACE(outline ? "outline" : "triangles");
        std::vector<std::string> args{"view", "scene.xml", "--size", "64x48", "--out", "frames"};
        if (outline) args.push_back("--outline");
        const run_result r = run_zox(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, outline ? "frame 1/1: 12 faces," : "frame 1/1: 12 triangles,")) << r.err;
        rgb_image frame;
        ASSERT_TRUE(read_png(dir.file("frames/frame_0001.png"), frame));
        size_t white = 0;
        for (size_t i = 0; i < frame.px.size(); i += 3)
            white += frame.px[i] > 250 && frame.px[i + 1] > 250 && frame.px[i + 2] > 250;
        if (outline)
            EXPECT_GT(white, 40u);  // the edges, white on the sky
        else
            EXPECT_EQ(white, 0u);
    }
}

}  // namespace
