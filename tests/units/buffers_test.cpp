// Draw buffers, outline buffers, bounding boxes, release and the accessors of a
// unit, on models built by hand.
#include "alloc_hook.h"
#include "unit_fixture.h"

#include "support/test_util.h"

#include <string>

namespace {

// Four faces over five vertices, with distinct corners so the order shows.
zox_mesh four_faces() {
    // Corners 0 and 2 are shared by three faces or more, so some edges occur twice. The expected
    // sizes follow from the face count: 4 * 3 = 12 triangle indices, 4 * 3 * 2 = 24 outline
    // indices.
    return make_mesh({vertex(0, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0), vertex(1, 1, 0, 1, 1), vertex(0, 1, 0, 0, 1),
                      vertex(2, 0, 0, 2, 0)},
                     {face(0, 1, 2), face(0, 2, 3), face(1, 4, 2), face(3, 2, 4)});
}

std::vector<uint32_t> indices(const zox_mesh& m) {
    return std::vector<uint32_t>(m.dbuf.indices, m.dbuf.indices + m.dbuf.count);
}

}  // namespace

// Preparing a unit records its material lists: a context must be current.
class UnitBuffers : public zox_test::GLTest {};
class UnitBoundingBox : public zox_test::GLTest {};

TEST_F(UnitBuffers, TrianglesAfterPreparationOutlinesOnSwitch) {
    test_unit unit;
    ASSERT_TRUE(unit.prepare(one_mesh_model(four_faces())));
    zox_mesh& m = unit.mesh();
    EXPECT_EQ(m.unit, &unit);
    EXPECT_EQ(indices(m), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2, 3, 2, 4}));
    EXPECT_FALSE(unit.cx_mode);

    unit.change_cxmode(true);
    EXPECT_TRUE(unit.cx_mode);
    // A face (a, b, c) becomes the edges a-b, b-c, c-a: (0, 1, 2) gives 0 1, 1 2, 2 0. Shared
    // edges are not merged, so 2 0 is followed by 0 2 from the next face.
    EXPECT_EQ(indices(m),
              (std::vector<uint32_t>{0, 1, 1, 2, 2, 0, 0, 2, 2, 3, 3, 0, 1, 4, 4, 2, 2, 1, 3, 2, 2, 4, 4, 3}));
    // Already in outline mode: no rebuild (a count the switch would overwrite stays).
    m.dbuf.count = 7;
    unit.change_cxmode(true);
    EXPECT_EQ(m.dbuf.count, 7u);

    // Back to triangles, replacing any subset chosen meanwhile (as the octree does).
    m.dbuf.count = 3;
    // Written in place over the outline indices. The switch has to rebuild from the mesh's faces,
    // since the buffer no longer holds enough to recover them.
    m.dbuf.indices[0] = 3, m.dbuf.indices[1] = 2, m.dbuf.indices[2] = 4;
    unit.change_cxmode(false);
    EXPECT_EQ(indices(m), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2, 3, 2, 4}));
}

TEST_F(UnitBuffers, OutlineSwitchWithoutMeshesOnlyChangesTheFlag) {
    // Two ways of having nothing to rebuild: here there is no model at all, below there is a model
    // with an empty mesh list.
    test_unit empty;
    empty.change_cxmode(true);
    EXPECT_TRUE(empty.cx_mode);

    test_unit no_meshes;
    ASSERT_TRUE(no_meshes.prepare(zox_mdata()));
    no_meshes.change_cxmode(true);
    EXPECT_TRUE(no_meshes.cx_mode);
}

TEST_F(UnitBuffers, ReleaseLeavesOutlineModeSoAReloadAgrees) {
    test_unit unit;
    ASSERT_TRUE(unit.prepare(one_mesh_model(four_faces())));
    unit.change_cxmode(true);
    unit.release();
    EXPECT_EQ(unit.mdata, nullptr);
    EXPECT_FALSE(unit.cx_mode);

    // The reload fills the buffer with triangles. Had the flag stayed set, the next switch to
    // outlines would count as no change and leave 12 triangle indices to be drawn as lines.
    ASSERT_TRUE(unit.prepare(one_mesh_model(four_faces())));
    EXPECT_EQ(unit.mesh().dbuf.count, 12u);
    unit.change_cxmode(true);  // rebuilds, because the flag was cleared
    EXPECT_EQ(unit.mesh().dbuf.count, 24u);
}

TEST_F(UnitBuffers, SecondSetUpOfAMeshReplacesItsBuffer) {
    // The terrain sets up its mesh once itself and again through
    // after_create_mdata; under the leak checker a lost array would show.
    test_unit unit;
    ASSERT_TRUE(unit.prepare(one_mesh_model(four_faces())));
    ASSERT_TRUE(unit.initialize_buffers(&unit.mesh(), unit.mdata));
    // Still 12 indices: the second set-up starts again instead of appending to the first.
    EXPECT_EQ(indices(unit.mesh()), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 1, 4, 2, 3, 2, 4}));
}

TEST_F(UnitBuffers, IndexAllocationFailureIsLoggedAndStopsPreparation) {
    zox_mdata model;
    model.meshes.push_back(four_faces());
    model.meshes.push_back(four_faces());
    zox_material m = plain_material(1, 0, 0);
    // Doubles as a marker: if the value is still there after the failure, no list was recorded for
    // this material.
    m.list = uint32_t(-1);  // as the 3DS reader leaves it
    model.materials.push_back(m);

    test_unit unit;
    // Adopting and setting up are separate calls here, so that the hook can be armed between them.
    unit.adopt(model);
    zox_test::log_capture log(zox_logger::logger);
    // With n = 1 the first mesh's allocation passes and lowers the countdown to 0; the second
    // finds 0 and gets null.
    alloc_hook::fail_nothrow_array_new(1);  // the second mesh's buffer
    // The result is kept and checked after disarming, so a failure that was not used up cannot hit
    // a later allocation.
    const bool ok = unit.after_create_mdata();
    alloc_hook::disarm();
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"initial_dbuf(): can't allocate _u32[] for draw buffer"}));
    // Meshes set up before the failure keep their buffers; the failing one is left with count 0
    // and a null pointer, which agree with each other.
    EXPECT_EQ(unit.mesh(0).dbuf.count, 12u);
    EXPECT_EQ(unit.mesh(1).dbuf.count, 0u);
    EXPECT_EQ(unit.mesh(1).dbuf.indices, nullptr);
    // The later steps were not done: no lists, no tangent space.
    EXPECT_EQ(unit.material().list, uint32_t(-1));
    EXPECT_EQ(unit.verts()[0].normal, zox_point());
}

struct box_case {
    const char* name;
    std::vector<std::vector<zox_point>> meshes;  // each mesh's frames[0]; {} = no vertex set
    zox_point center;
    // Half the longest side of the box, not the distance to a corner: sides 4, 1 and 2 give 2.
    float radius;
    zox_point min, max;
};

TEST_F(UnitBoundingBox, MeshAndModelBoxes) {
    // A box starts inside out, min at E and max at -E, so that a vertex can replace both. With no
    // vertices it stays so: the centre is (E - E) / 2 = 0 and the radius (-E - E) / 2 = -E.
    const float E = 65535;
    const box_case cases[] = {
        {"span", {{{-1, 0, 2}, {3, 1, 0}, {0, 0.5f, 1}}}, {1, 0.5f, 1}, 2, {-1, 0, 0}, {3, 1, 2}},
        // One vertex sets both ends: the two comparisons are independent.
        {"one vertex", {{{5, -5, 7}}}, {5, -5, 7}, 0, {5, -5, 7}, {5, -5, 7}},
        {"no vertex set", {{}}, {0, 0, 0}, -E, {E, E, E}, {-E, -E, -E}},
        // The model box covers every mesh; an empty mesh adds nothing.
        {"model of three", {{{-2, 0, 0}}, {}, {{1, 4, -1}}}, {-0.5f, 2, -0.5f}, 2, {-2, 0, -1}, {1, 4, 0}},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.name);
        zox_mdata model;
        for (const auto& pts : c.meshes) {
            zox_mesh m;
            // An empty list leaves frames itself empty, so the box code must cope with there being
            // no frames[0].
            if (!pts.empty()) {
                m.frames.resize(1);
                for (const zox_point& p : pts) m.frames[0].vertices.push_back(vertex(p.x, p.y, p.z));
            }
            model.meshes.push_back(m);
        }
        test_unit unit;
        unit.adopt(model);
        unit.bounding_box();
        zox_size s;
        unit.get_size(s);
        EXPECT_EQ(s.center, c.center);
        EXPECT_FLOAT_EQ(s.radius, c.radius);
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        // The expected values describe the whole model, so they fit a mesh's own box only when it
        // is the sole mesh.
        if (c.meshes.size() == 1) {
            EXPECT_EQ(unit.mesh().size.min, c.min);
            EXPECT_EQ(unit.mesh().size.max, c.max);
        }
    }
}

TEST_F(UnitBoundingBox, EachMeshGetsItsOwnBox) {
    test_unit unit;
    zox_mdata model;
    model.meshes.push_back(quad_mesh(-1, -1, 0, 0));
    model.meshes.push_back(quad_mesh(2, 2, 6, 3, 1));
    // No explicit bounding_box() call: preparation has to fill in the boxes.
    ASSERT_TRUE(unit.prepare(model));
    EXPECT_EQ(unit.mesh(0).size.center, zox_point(-0.5f, -0.5f, 0));
    EXPECT_FLOAT_EQ(unit.mesh(0).size.radius, 0.5f);
    EXPECT_EQ(unit.mesh(1).size.center, zox_point(4, 2.5f, 1));
    EXPECT_FLOAT_EQ(unit.mesh(1).size.radius, 2);
    // The union spans x -1 to 6, y -1 to 3 and z 0 to 1; the longest side, 7, gives the radius
    // 3.5.
    EXPECT_EQ(unit.mdata->size.center, zox_point(2.5f, 1, 0.5f));
    EXPECT_FLOAT_EQ(unit.mdata->size.radius, 3.5f);
}

TEST(UnitAccessors, TexturesSizeAndFrames) {
    test_unit unit;
    zox_texture t;
    // A marker value: the failed lookups below must leave the caller's texture as it was.
    t.tex_id = 77;
    EXPECT_FALSE(unit.get_texture(0, t)) << "no model";
    zox_size s;
    s.radius = 42;
    unit.get_size(s);
    EXPECT_EQ(s.radius, 42) << "no model: untouched";

    zox_texture a;
    a.tex_id = 5, a.width = 16, a.height = 8;
    unit.adopt(one_mesh_model(four_faces(), {}, {a}));
    EXPECT_FALSE(unit.get_texture(-1, t));
    EXPECT_FALSE(unit.get_texture(1, t));
    EXPECT_EQ(t.tex_id, 77u);
    ASSERT_TRUE(unit.get_texture(0, t));
    EXPECT_EQ(t.tex_id, 5u);
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 8);

    unit.frame_count = 3;
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        unit.next_frame();
        seen.push_back(unit.cur_frame);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    // The index is 1 at this point, so ending at 0 shows that it is reset. A plain modulo by the
    // count would divide by zero here.
    unit.frame_count = 0;
    unit.next_frame();
    unit.next_frame();
    EXPECT_EQ(unit.cur_frame, 0) << "without frame lists the index stays in range";
}

class UnitRelease : public unit_gl_test {};

TEST_F(UnitRelease, DeletesMaterialAndFrameListsButNotTextures) {
    zox_texture tex = solid_texture(10, 20, 30);
    zox_material bumped = plain_material(1, 1, 1);
    // One texture serves as both colour and bump map; having a bump map is what gives the material
    // its bump and ambient lists.
    bumped.tex = 0;
    bumped.bump_tex = 0;
    ASSERT_TRUE(unit.prepare(one_mesh_model(quad_mesh(0, 0, 1, 1, 0, 0), {bumped}, {tex})));
    const zox_material& m = unit.material();
    // The list names are copied because m refers into the model, which release() discards.
    const GLuint lists[3] = {m.list, m.bump_list, m.ambient_list};
    for (GLuint l : lists) ASSERT_TRUE(glIsList(l));
    // Stands for an animated unit: release() must delete frame_count lists starting at
    // frame_lists, whoever generated them.
    unit.frame_lists = glGenLists(3);
    unit.frame_count = 3;
    unit.cur_frame = 2;
    for (GLuint i = 0; i < 3; ++i) {
        glNewList(unit.frame_lists + i, GL_COMPILE);
        glEndList();
    }
    const GLuint frames = unit.frame_lists;

    unit.release();
    for (GLuint l : lists) EXPECT_FALSE(glIsList(l));
    for (GLuint i = 0; i < 3; ++i) EXPECT_FALSE(glIsList(frames + i));
    EXPECT_EQ(unit.frame_lists, 0u);
    EXPECT_EQ(unit.frame_count, 0);
    EXPECT_EQ(unit.cur_frame, 0);
    EXPECT_TRUE(glIsTexture(tex.tex_id)) << "textures belong to the texture cache";
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}
