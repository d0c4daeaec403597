// The scene-file reader in process: what it reads, and the message for each
// kind of bad file.
#include "scene_file.h"
#include "viewer_util.h"

#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zox_test::temp_dir;

// Puts the text through the real file path of the reader. The name is always scene.xml in the
// given folder, which lets a test compare the path at the start of a message.
bool read_text(const temp_dir& dir, const std::string& text, scene& s, std::string& error) {
    const std::string path = dir.file("scene.xml");
    zox_test::write_bytes(path, text.data(), text.size());
    return read_scene(path.c_str(), s, error);
}

// The tolerance is absolute and meant for small coordinates: above 1024 neighbouring floats are
// already more than 1e-4 apart, so there only an exact match would pass.
void expect_point(const zox_point& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-4f);
    EXPECT_NEAR(p.y, y, 1e-4f);
    EXPECT_NEAR(p.z, z, 1e-4f);
}

// Reads the sample scene that the program ships with, so an edit to that file can fail this test.
// The counts are lower bounds, which leaves room to add models, but the camera values further down
// are exact and have to change with the file.
TEST(SceneFile, SampleSceneHoldsEveryCapability) {
    scene s;
    std::string error;
    ASSERT_TRUE(read_scene(sample_scene().c_str(), s, error)) << error;
    EXPECT_EQ(s.dir, sample_dir());
    EXPECT_TRUE(s.terrain.present);
    EXPECT_FALSE(s.terrain.texture.empty());
    EXPECT_TRUE(s.has_main_light);
    EXPECT_FALSE(s.lights.empty());
    EXPECT_GT(s.path_frames, 1);
    EXPECT_GT(s.path.size(), 1u);
    int in_octree = 0, billboards = 0, three_levels = 0;
    for (const scene_model& m : s.models) {
        // The flags and comparisons are bools and add 0 or 1. One model may raise several of the
        // counts.
        in_octree += m.octree;
        billboards += m.billboard == billboard_kind::cylindrical;
        // Three levels means the model's own file and two <lod> elements.
        three_levels += m.levels.size() == 3;
    }
    EXPECT_GE(in_octree, 2);
    EXPECT_GE(billboards, 1);
    EXPECT_GE(three_levels, 1);
    // The camera went through the library: it looks from its position at the
    // target of the file.
    const zox_point to_target = zox_point(128, 30, 128) - s.camera.origin;
    // The camera's z axis points backwards, away from what it sees, hence the minus sign.
    const zox_point view = -s.camera.z_axis;
    // With an axis of length 1 this is the cosine of the angle between the view and the target. A
    // tolerance of 1e-4 allows about 0.8 degrees; an axis that is not of unit length fails too.
    EXPECT_NEAR(view.dot(to_target) / to_target.len(), 1.0f, 1e-4f);
    EXPECT_EQ(s.camera.camera_type, CAM_SEM_AIR);
    EXPECT_FLOAT_EQ(s.camera.near_plane, 0.5f);
}

// One file sets the attributes to telling values, and elements that leave some out show the
// defaults next to them. The camera comes from camera_xml(), so the checks of its type and far
// plane at the end depend on that helper and not on the text below.
TEST(SceneFile, ReadsEveryElementAndAttribute) {
    temp_dir dir;
    const std::string text =
        "<scene background='0.1 0.2 0.3'>\n" + camera_xml() +
        "<terrain heightmap='h.tga' texture='g.tga' threshold='2.5' position='1 2 3' octree='true'/>\n"
        "<light kind='main' position='10 20 30' ambient='0.1 0.1 0.1' diffuse='0.9 0.8 0.7' specular='0.5 0.5 0.5'/>\n"
        "<light kind='local' position='1 2 3' ground='true' diffuse='1 0 0' range='7'/>\n"
        "<model file='a.3ds' subdivide='2' position='4 5 6' rotate='0 90 0' scale='2 3 4' ground='true'"
        " cull='false' local_lights='true'>\n"
        "  <lod file='b.3ds' subdivide='1'/><lod file='c.3ds'/>\n"
        "</model>\n"
        "<model file='t.3ds' billboard='spherical'/>\n"
        "<hud show='false' font='DejaVu Sans Mono' size='20'/>\n"
        "<path frames='5'><key position='0 10 0' lookat='5 10 5'/></path>\n"
        "</scene>\n";
    scene s;
    std::string error;
    ASSERT_TRUE(read_text(dir, text, s, error)) << error;
    expect_point(s.background, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(s.terrain.heightmap, "h.tga");
    EXPECT_EQ(s.terrain.texture, "g.tga");
    EXPECT_FLOAT_EQ(s.terrain.threshold, 2.5f);
    expect_point(s.terrain.position, 1, 2, 3);
    EXPECT_TRUE(s.terrain.octree);
    ASSERT_TRUE(s.has_main_light);
    expect_point(s.main_light.pos, 10, 20, 30);
    EXPECT_FLOAT_EQ(s.main_light.diffuse[1], 0.8f);
    // The file gives three components; the reader fills in the fourth, alpha, as 1.
    EXPECT_FLOAT_EQ(s.main_light.diffuse[3], 1.0f);
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_TRUE(s.lights[0].ground);
    EXPECT_FLOAT_EQ(s.lights[0].light.range, 7);
    EXPECT_FLOAT_EQ(s.lights[0].light.diffuse[0], 1);
    EXPECT_FLOAT_EQ(s.lights[0].light.specular[0], 0);  // default

    ASSERT_EQ(s.models.size(), 2u);
    const scene_model& m = s.models[0];
    // Level 0 is the model's own file with its own subdivide, and the <lod> elements follow in
    // file order: a.3ds with 2, b.3ds with 1, c.3ds with the default 0. The size is asserted, not
    // just expected, because the lines below index into the list.
    ASSERT_EQ(m.levels.size(), 3u);
    EXPECT_EQ(m.levels[0].file, "a.3ds");
    EXPECT_EQ(m.levels[0].subdivide, 2);
    EXPECT_EQ(m.levels[1].file, "b.3ds");
    EXPECT_EQ(m.levels[1].subdivide, 1);
    EXPECT_EQ(m.levels[2].subdivide, 0);
    expect_point(m.position, 4, 5, 6);
    expect_point(m.rotate, 0, 90, 0);
    expect_point(m.scale, 2, 3, 4);
    EXPECT_TRUE(m.ground);
    EXPECT_FALSE(m.cull);
    EXPECT_TRUE(m.local_lights);
    EXPECT_FALSE(m.octree);
    EXPECT_EQ(m.billboard, billboard_kind::none);
    EXPECT_EQ(s.models[1].billboard, billboard_kind::spherical);
    // The second model names no cull attribute, so this is the default; the first one shows that
    // false is really read.
    EXPECT_TRUE(s.models[1].cull);

    EXPECT_FALSE(s.hud);
    EXPECT_EQ(s.hud_font, "DejaVu Sans Mono");
    EXPECT_EQ(s.hud_size, 20);
    // The number of frames is independent of the number of keys: five frames here go with a single
    // key.
    EXPECT_EQ(s.path_frames, 5);
    ASSERT_EQ(s.path.size(), 1u);
    expect_point(s.path[0].lookat, 5, 10, 5);
    EXPECT_EQ(s.camera.camera_type, CAM_AIR);
    EXPECT_FLOAT_EQ(s.camera.far_plane, 500);
}

struct bad_case {
    const char* text;      // the whole file, or a body after the standard camera when it has no <scene
    // Matched anywhere in the message, so a case pins the line number only if it spells it out, as
    // ":3: <fog>" does. The number 3e38 still fits a float, whose limit is about 3.4e38, and is
    // refused for the reader's own bound of 1e30.
    const char* expected;  // in the message
};

// Each message names the file and line, the element and what is wrong.
const bad_case bad_cases[] = {
    {"<fog density='1'/>", ":3: <fog>: unknown element"},
    {"<model file='a.3ds' colour='red'/>", "<model>: unknown attribute \"colour\""},
    {"<model/>", "<model>: needs a file attribute"},
    {"<model file=''/>", "<model>: file: the name is empty"},
    {"<model file='a.3ds' position='1 2'/>", "<model>: position: \"1 2\" is not three numbers"},
    {"<model file='a.3ds' position='1 2 x'/>", "<model>: position: \"x\" is not a number"},
    {"<model file='a.3ds' position='1 2 3e38'/>", "<model>: position: \"3e38\" is beyond the bound of 1e30 either way"},
    {"<model file='a.3ds' position='1 2 nan'/>", "<model>: position: \"nan\" is not a number"},
    {"<path frames='3'><key position='1e29 0 0' lookat='1e29 -1e29 0'/></path>", "<key>: looks straight up or down"},
    {"<model file='a.3ds' scale='1 0 1'/>", "<model>: scale: every component must be greater than 0"},
    {"<model file='a.3ds' subdivide='9'/>", "<model>: subdivide: \"9\" is not a whole number from 0 to 4"},
    {"<model file='a.3ds' subdivide='1.5'/>", "subdivide: \"1.5\" is not a whole number"},
    {"<model file='a.3ds' octree='yes'/>", "<model>: octree: \"yes\" is neither true nor false"},
    {"<model file='a.3ds' billboard='flat'/>", "<model>: billboard: \"flat\" is not none, cylindrical or spherical"},
    {"<model file='a.3ds' billboard='cylindrical' octree='true'/>", "<model>: a billboard cannot join the octree"},
    {"<model file='a.3ds' octree='true'><lod file='b.3ds'/></model>",
     "<model>: a model with levels of detail cannot join the octree"},
    {"<model file='a.3ds'><lod file='b'/><lod file='c'/><lod file='d'/></model>",
     "<lod>: a model has at most three levels of detail"},
    {"<model file='a.3ds'><level file='b'/></model>", "<level>: unknown element inside <model>"},
    {"<model file='a.3ds' ground='true'/>", "<model>: ground: needs a <terrain> before the model"},
    {"<model file='a.3ds'>text</model>", "<model>: unexpected text \"text\""},
    {"<terrain heightmap='h.tga'/><terrain heightmap='h.tga'/>", "<terrain>: a scene has at most one terrain"},
    {"<terrain texture='g.tga'/>", "<terrain>: needs a heightmap attribute"},
    {"<terrain heightmap='h.tga' threshold='-1'/>", "<terrain>: threshold: \"-1\" is outside 0 .. 255"},
    {"<light kind='sun' position='0 0 0'/>", "<light>: kind: \"sun\" is neither main nor local"},
    {"<light kind='local' position='0 0 0'/>", "<light>: needs a range attribute"},
    {"<light kind='local' position='0 0 0' range='0'/>", "<light>: range: \"0\" is outside"},
    {"<light kind='main'/>", "<light>: needs a position attribute"},
    {"<light kind='main' position='0 0 0' diffuse='2 0 0'/>",
     "<light>: diffuse: \"2 0 0\" has a component outside 0 .. 1"},
    {"<light kind='main' position='0 0 0'/><light kind='main' position='1 1 1'/>",
     "<light>: a scene has at most one main light"},
    {"<path frames='3'/>", "<path>: needs at least one <key>"},
    {"<path><key position='0 0 0' lookat='1 0 0'/></path>", "<path>: needs a frames attribute"},
    {"<path frames='3'><key position='0 10 0' lookat='0 0 0'/></path>", "<key>: looks straight up or down"},
    {"<hud size='200'/>", "<hud>: size: \"200\" is not a whole number from 6 to 72"},
    {"<camera><near>1</near><far>2</far><fovy>45</fovy></camera>", "<camera>: a scene has one camera"},
    {"<scene/>", ": <scene>: needs a <camera>"},
    {"<world/>", ": the document element must be <scene>"},
    {"<scene><camera><near>1</near><far>9</far><fovy>45</fovy></camera></scene>\n"
     "<scene><camera><near>0</near></camera></scene>",
     ":2: <scene>: the file holds more than one document element"},
    {"<scene><camera><near>1</near><far>9</far></camera></scene>", "<camera>: needs <near>, <far> and <fovy>"},
    {"<scene><camera><near>1</near><far>1</far><fovy>45</fovy></camera></scene>",
     "<camera>: <far> must be greater than <near>"},
    {"<scene><camera><near>abc</near><far>9</far><fovy>45</fovy></camera></scene>", "<near>: \"abc\" is not a number"},
    {"<scene><camera><near>1</near><far>9</far><fovy>180</fovy></camera></scene>",
     "<fovy>: must be between 0 and 180 degrees"},
    {"<scene><camera><type>cam_air</type><near>1</near><far>9</far><fovy>45</fovy></camera></scene>",
     "<type>: \"cam_air\" is not CAM_GROUND, CAM_AIR or CAM_SEM_AIR"},
    {"<scene><camera><type>CAM_AIR<b><b/></b></type><near>1</near><far>9</far><fovy>45</fovy></camera></scene>",
     "<b>: unknown element inside <type>"},
    {"<scene><camera><near>1</near><far>9</far><fovy>45</fovy><zoom>2</zoom></camera></scene>",
     "<zoom>: unknown element inside <camera>"},
    {"<scene><camera><near>1</near><far>9</far><fovy>45</fovy>"
     "<position><x>0</x><y>1</y></position></camera></scene>",
     "<position>: has 2 elements instead of three"},
    {"<scene><camera><near>1</near><far>9</far><fovy>45</fovy>"
     "<lookat><x>0</x><y>1</y><z>0</z></lookat></camera></scene>",
     "<camera>: <lookat> needs an <up> after it"},
    {"<scene><camera><near>1</near><far>9</far><fovy>45</fovy>"
     "<up><x>0</x><y>1</y><z>0</z></up></camera></scene>",
     "<up>: must come after <lookat>"},
    {"<scene><camera><near>1</near><far>9</far><fovy>45</fovy><position><x>0</x><y>5</y><z>0</z></position>"
     "<lookat><x>0</x><y>0</y><z>0</z></lookat><up><x>0</x><y>1</y><z>0</z></up></camera></scene>",
     "<up>: is parallel to the viewing direction"},
    {"<scene><camera>", ":1: not well-formed XML"},
};

// The cases share a folder and are checked with EXPECT, so one failing case does not hide the ones
// after it; the case's text is printed to tell which it was.
TEST(SceneFile, BadFilesAreRefusedWithAMessageNamingTheElement) {
    temp_dir dir;
    for (const bad_case& c : bad_cases) {
        // Only the very start of the text decides. A body has to begin with some other element, or
        // it would be written out as a whole file without the standard camera.
        const std::string text = std::string(c.text).find("<scene") == 0 || std::string(c.text).find("<world") == 0
                                     ? std::string(c.text)
                                     : scene_xml(c.text);
        // Fresh for each case, so that a message left by the case before cannot satisfy this one.
        scene s;
        std::string error;
        EXPECT_FALSE(read_text(dir, text, s, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << "\n  gave: " << error;
        // Position 0 means that the message begins with the path, not merely that it mentions it.
        EXPECT_EQ(error.find(dir.file("scene.xml")), 0u) << error;
    }
}

// Far from the origin the checks still hold: a key looking along the ground
// between two points 2e29 apart is not looking straight up or down.
TEST(SceneFile, KeysFarFromTheOriginAreJudgedRight) {
    // The view goes by (-2e29, 1e28, 0), a rise of 1 in 20 or about 3 degrees, so the key is
    // valid. The square of 2e29 is 4e58, far past the float limit of about 3.4e38: a check that
    // took the length in plain floats would get infinity and could misjudge the direction. Both
    // points lie within the bound of 1e30, so nothing else refuses them.
    temp_dir dir;
    scene s;
    std::string error;
    EXPECT_TRUE(
        read_text(dir, scene_xml("<path frames='3'><key position='1e29 0 0' lookat='-1e29 1e28 0'/></path>"), s, error))
        << error;
}

// Three paths that give no file to parse: one that does not exist, a folder, and a null pointer.
// The first message must carry the system's reason after the path.
TEST(SceneFile, UnreadableFilesAreRefused) {
    temp_dir dir;
    scene s;
    std::string error;
    EXPECT_FALSE(read_scene(dir.file("absent.xml").c_str(), s, error));
    EXPECT_NE(error.find("cannot read " + dir.file("absent.xml") + ": No such file"), std::string::npos) << error;
    // A folder needs a refusal of its own, because on Linux opening one for reading can succeed
    // and only the read fails.
    EXPECT_FALSE(read_scene(dir.path().c_str(), s, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // Only the result is checked here; the test asks nothing of the message for a null path.
    EXPECT_FALSE(read_scene(nullptr, s, error));
}

}  // namespace
