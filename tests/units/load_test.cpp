// zox_unit::load_3ds: reading, welding and subdividing the first mesh,
// preparing, reloading; and a real textured cube against its golden image.
#include "png_io.h"
#include "unit_fixture.h"
#include "write3ds.h"

#include "support/test_util.h"
#include "support/tga_file.h"
#include "textures/texture_loader.h"

#include <zox/import.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using zox_test::pixel_near;
using zox_test::read_pixel;
using zox_test::rgba;

namespace {

// A tetrahedron whose four faces each have their own three vertices (welding
// merges them to four), then a quad with a material.
write3ds::model two_meshes() {
    write3ds::model m;
    write3ds::material red;
    red.name = "red";
    red.has_diffuse = true;
    red.diffuse = {255, 0, 0};
    m.materials.push_back(red);

    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    write3ds::mesh tetra;
    tetra.object = "tetra";
    for (const auto& f : faces)
        for (int c : f) {
            tetra.positions.insert(tetra.positions.end(), corners[c], corners[c] + 3);
            tetra.faces.push_back(uint16_t(tetra.faces.size()));
        }
    m.meshes.push_back(tetra);

    write3ds::mesh quad;
    quad.object = "quad";
    quad.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    quad.texcoords = {0, 0, 1, 0, 1, 1, 0, 1};
    quad.faces = {0, 1, 2, 0, 2, 3};
    quad.material = "red";
    m.meshes.push_back(quad);
    return m;
}

// MAIN { VERSION, MODEL { MESH_VERSION, OBJECT "bare" { TRIMESH { } } } }: a
// mesh without any vertex set.
std::vector<uint8_t> mesh_without_vertex_set() {
    write3ds::chunk_writer w;
    w.begin(write3ds::MAIN);
    w.begin(write3ds::VERSION);
    w.u32(3);
    w.end();
    w.begin(write3ds::MODEL);
    w.begin(write3ds::MESH_VERSION);
    w.u32(3);
    w.end();
    w.begin(write3ds::OBJECT);
    w.str("bare");
    w.begin(write3ds::TRIMESH);
    w.end();
    w.end();
    w.end();
    w.end();
    return w.take();
}

std::string save(const zox_test::temp_dir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(write3ds::save(path, bytes));
    return path;
}

}  // namespace

class UnitLoad : public unit_gl_test {
protected:
    zox_test::temp_dir dir;
};

TEST_F(UnitLoad, LevelsRefineOnlyTheFirstMesh) {
    const std::string path = save(dir, "two.3ds", write3ds::write_model(two_meshes()));
    zox_mdata read;
    ASSERT_TRUE(load_3ds(path.c_str(), "", &read));
    ASSERT_EQ(read.meshes.size(), 2u);

    // levels 0: the model exactly as read, then prepared.
    ASSERT_TRUE(unit.load_3ds(path.c_str(), "", 0));
    for (size_t m = 0; m < 2; ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        ASSERT_EQ(unit.verts(m).size(), read.meshes[m].frames[0].vertices.size());
        ASSERT_EQ(unit.mesh(m).faces.faces.size(), read.meshes[m].faces.faces.size());
        for (size_t i = 0; i < unit.verts(m).size(); ++i)
            EXPECT_EQ(unit.verts(m)[i].pos, read.meshes[m].frames[0].vertices[i].pos);
        EXPECT_EQ(unit.mesh(m).dbuf.count, 3 * unit.mesh(m).faces.faces.size());
        EXPECT_EQ(unit.mesh(m).unit, &unit);
    }
    EXPECT_TRUE(glIsList(unit.material().list));
    EXPECT_EQ(unit.mdata->size.center, zox_point(0, 0, 0.5f));

    // levels 2: the first mesh welded once and subdivided twice, the quad as read.
    zox_mesh want = read.meshes[0];
    weld_vertices(want);
    zox_test::capture_stdout([&] {
        want = subdivide(want);
        want = subdivide(want);
        ASSERT_TRUE(unit.load_3ds(path.c_str(), "", 2));
    });
    EXPECT_EQ(unit.mesh(0).faces.faces.size(), 64u);
    ASSERT_EQ(unit.verts(0).size(), want.frames[0].vertices.size());
    for (size_t i = 0; i < want.frames[0].vertices.size(); ++i)
        EXPECT_EQ(unit.verts(0)[i].pos, want.frames[0].vertices[i].pos);
    EXPECT_EQ(unit.mesh(0).dbuf.count, 3u * 64);
    EXPECT_EQ(unit.verts(1).size(), 4u);
    EXPECT_EQ(unit.mesh(1).faces.faces.size(), 2u);
    // A closed, welded surface: every vertex gets a unit normal.
    for (const zox_vertex& v : unit.verts(0)) EXPECT_NEAR(v.normal.len(), 1.0f, 1e-5f);
}

TEST_F(UnitLoad, ModelsWithNothingToRefineStillLoad) {
    write3ds::model only_materials = two_meshes();
    only_materials.meshes.clear();
    const std::string none = save(dir, "none.3ds", write3ds::write_model(only_materials));
    ASSERT_TRUE(unit.load_3ds(none.c_str(), "", 2));
    EXPECT_TRUE(unit.mdata->meshes.empty());
    EXPECT_EQ(unit.mdata->materials.size(), 1u);

    const std::string bare = save(dir, "bare.3ds", mesh_without_vertex_set());
    zox_test::capture_stdout([&] { EXPECT_TRUE(unit.load_3ds(bare.c_str(), "", 3)); });
    ASSERT_EQ(unit.mdata->meshes.size(), 1u);
    EXPECT_TRUE(unit.mesh().frames.empty());
    EXPECT_EQ(unit.draw(false, nullptr, nullptr, 1, identity, origin, false), 0u);
}

TEST_F(UnitLoad, ReaderFailureKeepsThePartModelWithoutBuffers) {
    EXPECT_FALSE(unit.load_3ds(dir.file("missing.3ds").c_str(), "", 0));

    // Cut inside the second object: the first one is complete, the file is not.
    std::vector<uint8_t> bytes = write3ds::write_model(two_meshes());
    bytes.resize(bytes.size() - 20);
    const std::string cut = save(dir, "cut.3ds", bytes);
    EXPECT_FALSE(unit.load_3ds(cut.c_str(), "", 1));
    ASSERT_NE(unit.mdata, nullptr);
    for (const zox_mesh& m : unit.mdata->meshes) EXPECT_EQ(m.dbuf.count, 0u);
    zox_light light;
    EXPECT_EQ(unit.draw(false, nullptr, &light, 1, identity, origin, false), 0u);
    EXPECT_EQ(unit.draw(false, nullptr, &light, 2, identity, origin, true), 0u);
    unit.release();
    EXPECT_EQ(unit.mdata, nullptr);
}

// Levels whose output would pass the face budget are refused before any work:
// one line in the library log, nothing subdivided, the model kept as read.
TEST_F(UnitLoad, LevelsPastTheFaceBudgetAreRefused) {
    write3ds::model tetra = two_meshes();  // first mesh: 4 faces, so 10 levels give 4^11
    write3ds::model points = two_meshes();
    points.meshes[0].faces.clear();  // vertices, no faces: each level still costs a pass
    const struct {
        const char* name;
        write3ds::model model;
        int levels;
        size_t faces;
    } cases[] = {{"tetra.3ds", tetra, 10, 4}, {"points.3ds", points, 1 << 30, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = save(dir, c.name, write3ds::write_model(c.model));
        zox_test::log_capture log(zox_logger::logger);
        bool ok = true;
        const std::string out = zox_test::capture_stdout([&] { ok = unit.load_3ds(path.c_str(), "", c.levels); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(out.find("subdivide"), std::string::npos) << out;
        const std::string want = "load_3ds(): " + std::to_string(c.levels) + " subdivision levels of " +
                                 std::to_string(c.faces) + " faces exceed the budget of 1048576 faces";
        EXPECT_EQ(log.lines(), std::vector<std::string>{want});
        ASSERT_NE(unit.mdata, nullptr);
        EXPECT_EQ(unit.mesh(0).faces.faces.size(), c.faces) << "kept as read";
        EXPECT_EQ(unit.mesh(0).dbuf.count, 0u);
    }
    // Nine levels of the tetrahedron are exactly the budget.
    zox_test::capture_stdout(
        [&] { EXPECT_TRUE(unit.load_3ds(save(dir, "nine.3ds", write3ds::write_model(tetra)).c_str(), "", 9)); });
    EXPECT_EQ(unit.mesh(0).faces.faces.size(), size_t(zox_unit::MAX_SUBDIVIDED_FACES));
}

// A model naming many maps that exist nowhere lists each folder searched once
// for the whole load, not once per map.
TEST_F(UnitLoad, MissingMapsListEachFolderOncePerLoad) {
    write3ds::model m = two_meshes();
    for (int i = 0; i < 40; ++i) {
        write3ds::material mat;
        mat.name = "m" + std::to_string(i);
        mat.map = "missing_" + std::to_string(i) + ".tga";
        m.materials.push_back(mat);
    }
    const std::string path = save(dir, "maps.3ds", write3ds::write_model(m));
    const size_t before = texture_folder_listings_read();
    zox_mdata read;
    zox_test::capture_stdout([&] { EXPECT_TRUE(load_3ds(path.c_str(), "", &read)); });
    EXPECT_EQ(read.materials.size(), 41u);
    EXPECT_LE(texture_folder_listings_read() - before, 4u) << "., Data, the model's folder and its Data";
}

TEST_F(UnitLoad, ReloadReleasesTheFirstModel) {
    const std::string path = save(dir, "two.3ds", write3ds::write_model(two_meshes()));
    ASSERT_TRUE(unit.load_3ds(path.c_str(), "", 0));
    const GLuint first_list = unit.material().list;
    unit.change_cxmode(true);
    ASSERT_TRUE(unit.load_3ds(path.c_str(), "", 0));
    EXPECT_FALSE(unit.cx_mode) << "the flag agrees with the new triangle buffers";
    EXPECT_EQ(unit.mesh(1).dbuf.count, 6u);
    if (unit.material().list != first_list) {
        EXPECT_FALSE(glIsList(first_list));
    }
    // Drawing in outline mode now rebuilds the buffers.
    EXPECT_EQ(unit.draw(false, nullptr, nullptr, 1, identity, origin, true), 6u);
    EXPECT_EQ(unit.mesh(1).dbuf.count, 12u);
}

// The textured cube of the shared data, drawn in perspective from a corner, is
// compared with a golden image kept beside this test. To refresh the image on
// purpose (after a deliberate change of what is drawn), run the test with
// ZOX_UPDATE_GOLDEN=1 in the environment:
//   ZOX_UPDATE_GOLDEN=1 build/tests/units/test_units --gtest_filter='*Golden*'
// It writes tests/units/golden/cube_with_diffuse_texture.png in the source tree
// and skips the comparison; look at the new image before committing it.
TEST_F(UnitLoad, TexturedCubeMatchesItsGoldenImage) {
    ZOX_REQUIRE_SHARED_DATA();
    const std::string data = zox_test::shared_data_dir() + "/3ds/";
    // The texture loader searches "." and "Data": work in a folder that holds
    // the cube's texture.
    zox_test::temp_dir work(true);
    ASSERT_EQ(symlink((data + "test.png").c_str(), work.file("test.png").c_str()), 0);
    bool loaded = false;
    zox_test::capture_stdout([&] { loaded = unit.load_3ds((data + "cube_with_diffuse_texture.3DS").c_str(), "", 0); });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(unit.mdata->meshes.size(), 1u);
    EXPECT_EQ(unit.mesh().faces.faces.size(), 12u);
    zox_texture tex;
    ASSERT_TRUE(unit.get_texture(0, tex));
    ASSERT_NE(tex.tex_id, 0u) << "the texture was found";

    const int size = 96;
    zox_test::reset_gl_state(size);
    zox_size box;
    unit.get_size(box);
    glMatrixMode(GL_PROJECTION);
    glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    zox_camera eye;
    eye.origin = box.center + zox_point(1.6f, 1.2f, 2.0f) * (box.radius * 1.6f);
    eye.lookat(box.center, zox_point::IDENTITY_Y);
    glLoadMatrixf(eye.get_matrix());
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.2f, 0.3f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);
    EXPECT_EQ(unit.draw(false, &eye, nullptr, 1, identity, origin, false), 12u);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> got = zox_test::read_pixels(0, 0, size, size);

    // Recognisable without the golden image: background at the corners, texture
    // in the middle.
    EXPECT_TRUE(pixel_near(read_pixel(1, 1), rgba{51, 77, 102, 255}));
    EXPECT_TRUE(pixel_near(read_pixel(size - 2, size - 2), rgba{51, 77, 102, 255}));
    EXPECT_FALSE(pixel_near(read_pixel(size / 2, size / 2), rgba{51, 77, 102, 255}, 10));

    const std::string golden = std::string(ZOX_SOURCE_DIR) + "/tests/units/golden/cube_with_diffuse_texture.png";
    if (const char* update = std::getenv("ZOX_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(write_png(golden, size, size, got));
        GTEST_SKIP() << "golden image written to " << golden;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> want;
    ASSERT_TRUE(read_png(golden, &w, &h, &want)) << golden;
    ASSERT_EQ(w, size);
    ASSERT_EQ(h, size);
    const int tolerance = 12;
    int off = 0, worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(int(got[i]) - int(want[i]));
        if (d > worst) worst = d;
        if (d > tolerance) ++off;
    }
    EXPECT_EQ(off, 0) << "channels differing by more than " << tolerance << " (worst " << worst
                      << "); write the image out with ZOX_UPDATE_GOLDEN=1 to compare";
}

// Without a current context every call that would issue OpenGL commands fails
// at once with a line saying so: no crash inside GLU, no texture, no unit, no
// terrain.
TEST(NoContext, CallsFailCleanly) {
    zox_test::temp_dir dir;
    tga_file::image t;
    t.width = t.height = 2;
    t.data.assign(12, 200);
    zox_test::write_bytes(dir.file("tex.tga"), tga_file::bytes(t));
    t.width = t.height = 3;
    t.data.assign(27, 90);
    zox_test::write_bytes(dir.file("hmap.tga"), tga_file::bytes(t));
    write3ds::model m;
    write3ds::material mat;
    mat.name = "m";
    mat.map = "tex.tga";
    m.materials = {mat};
    write3ds::mesh q;
    q.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    q.texcoords = {0, 0, 1, 0, 1, 1};
    q.faces = {0, 1, 2};
    q.material = "m";
    m.meshes = {q};
    ASSERT_TRUE(write3ds::save(dir.file("model.3ds"), write3ds::write_model(m)));

    const std::string cmd = "cd '" + dir.path() + "' && '" + ZOX_NO_CONTEXT_PROBE + "'";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out,
              "load_texture 0: load_texture(): no current OpenGL context\n"
              "zox_unit::load_3ds 0: zox_unit::load_3ds(): no current OpenGL context\n"
              "zox_text::build_font: zox_text::build_font(): no current OpenGL context\n"
              "GenNormalizationCubeMap 0: GenNormalizationCubeMap(): no current OpenGL context\n"
              "zox_unit::draw 0: zox_unit::draw(): no current OpenGL context\n"
              "zox_roam::init 0: zox_roam::init(): no current OpenGL context\n");
}
