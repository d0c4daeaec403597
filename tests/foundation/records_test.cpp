/*
 * Pins down the memory layout, default values, copying and clearing of the library's plain
 * records. The layout is checked at compile time, the rest by tests that mostly start from one
 * shared triangle mesh. Copies of a mesh share the raw index array, so a test that keeps its
 * arrays must free each of them exactly once by hand.
 */
#include <zox/foundation.h>

#include <gtest/gtest.h>

#include <cstddef>

// OpenGL reads vertices as interleaved arrays with this stride and these offsets.
static_assert(sizeof(zox_vertex) == 84, "zox_vertex is 84 bytes");
// The fields follow each other without gaps: 12 bytes of position, 4 each for u and v, five
// vectors of 12 and a 4-byte stamp add up to 84. Inserting or reordering a field shifts the later
// offsets.
static_assert(offsetof(zox_vertex, pos) == 0, "pos at 0");
static_assert(offsetof(zox_vertex, u) == 12, "u at 12");
static_assert(offsetof(zox_vertex, v) == 16, "v at 16");
static_assert(offsetof(zox_vertex, normal) == 20, "normal at 20");
static_assert(offsetof(zox_vertex, tangent) == 32, "tangent at 32");
static_assert(offsetof(zox_vertex, binormal) == 44, "binormal at 44");
static_assert(offsetof(zox_vertex, ts_light) == 56, "ts_light at 56");
static_assert(offsetof(zox_vertex, ts_half) == 68, "ts_half at 68");
static_assert(offsetof(zox_vertex, ts_stamp) == 80, "ts_stamp at 80");
static_assert(sizeof(zox_texture) == 8, "tex_id, width, height");

namespace {

// The caller takes over the new[] array behind dbuf.indices and must delete[] it or hand the mesh
// to clear_mdata.
zox_mesh triangle_mesh() {
    zox_mesh m;
    m.frames.resize(1);
    for (int i = 0; i < 3; ++i) {
        zox_vertex v;
        // The points (0,0,0), (1,0,0), (2,0,0) lie on one line, so this mesh suits checks of
        // counts and values, not of area or normals.
        v.pos = zox_point(float(i), 0, 0);
        m.frames[0].vertices.push_back(v);
    }
    zox_face f;
    f.idx[0] = 0;
    f.idx[1] = 1;
    f.idx[2] = 2;
    m.faces.faces.push_back(f);
    // The array has six slots but count says three, so the trailing zeros are not part of the
    // triangle.
    m.dbuf.indices = new uint32_t[6]{0, 1, 2, 0, 0, 0};
    m.dbuf.count = 3;
    m.mtl = 0;
    return m;
}

}  // namespace

TEST(Records, DefaultMaterial) {
    const zox_material& m = zox_material::DEFAULT_MTL;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.ambient[i], 1);
        EXPECT_EQ(m.diffuse[i], 1);
        // Index 3 is alpha and stays 1; only the colour channels are black.
        EXPECT_EQ(m.specular[i], i == 3 ? 1 : 0);  // no highlight
        EXPECT_EQ(m.emission[i], i == 3 ? 1 : 0);
    }
    EXPECT_EQ(m.shininess, 0);
    // Texture fields start at -1 but list fields at 0, so zero-filling the record would not
    // produce this material.
    EXPECT_EQ(m.tex, -1);
    EXPECT_EQ(m.bump_tex, -1);
    EXPECT_EQ(m.list, 0u);
    EXPECT_EQ(m.bump_list, 0u);
    EXPECT_EQ(m.ambient_list, 0u);
}

// The records are plain locals without initialisers, so these values must come from their own
// default construction.
TEST(Records, DefaultsAreZero) {
    zox_vertex v;
    EXPECT_TRUE(v.pos == zox_point::ZERO && v.normal == zox_point::ZERO && v.ts_half == zox_point::ZERO);
    EXPECT_EQ(v.u, 0);
    EXPECT_EQ(v.ts_stamp, 0u);
    zox_face f;
    EXPECT_EQ(f.mesh, nullptr);
    EXPECT_EQ(f.stamp, 0u);
    zox_mesh m;
    EXPECT_TRUE(m.frames.empty() && m.faces.faces.empty());
    EXPECT_EQ(m.dbuf.indices, nullptr);
    EXPECT_EQ(m.lights[2], nullptr);
    zox_size s;
    EXPECT_TRUE(s.center == zox_point::ZERO && s.min == zox_point::ZERO && s.max == zox_point::ZERO);
}

TEST(Records, MeshCopyIsDeepButSharesIndices) {
    zox_mesh src = triangle_mesh();
    {
        // The inner scope ends the copy's life before the checks below, so they also see what its
        // destructor does.
        zox_mesh copy(src);
        EXPECT_EQ(copy.dbuf.indices, src.dbuf.indices);
        copy.frames[0].vertices[0].pos = zox_point(9, 9, 9);
        copy.faces.faces[0].idx[0] = 2;
    }
    ASSERT_EQ(src.frames[0].vertices.size(), 3u);
    EXPECT_TRUE(src.frames[0].vertices[0].pos == zox_point(0, 0, 0));
    EXPECT_EQ(src.faces.faces[0].idx[0], 0u);
    EXPECT_EQ(src.dbuf.indices[2], 2u) << "destroying the copy left the shared indices alone";
    // src is destroyed after this line, which works only because its destructor leaves the index
    // array alone.
    delete[] src.dbuf.indices;
}

TEST(Records, ModelSelfAssignmentKeepsIt) {
    zox_mdata model;
    model.meshes.push_back(triangle_mesh());
    model.materials.push_back(zox_material::DEFAULT_MTL);
    model.textures.push_back(zox_texture{7, 64, 32});
    zox_mdata& alias = model;
    // An assignment that emptied its target before copying would lose the meshes here, since
    // source and target are the same object.
    model = alias;
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].frames[0].vertices.size(), 3u);
    EXPECT_EQ(model.textures[0].tex_id, 7u);
    zox_mdata copy(model);
    EXPECT_EQ(copy.materials.size(), 1u);
    // The copy holds the same index pointer, so this single delete[] serves both models.
    delete[] model.meshes[0].dbuf.indices;
}

TEST(Records, ClearMdataEmptiesInPlace) {
    zox_mdata model;
    model.meshes.push_back(triangle_mesh());
    model.meshes.push_back(triangle_mesh());
    // Adds a second, empty frame, so clearing also runs on a mesh with more than one frame.
    model.meshes[1].frames.resize(2);
    model.materials.push_back(zox_material::DEFAULT_MTL);
    model.textures.push_back(zox_texture{3, 8, 8});
    clear_mdata(&model);
    ASSERT_EQ(model.meshes.size(), 2u) << "the mesh entries stay";
    for (const zox_mesh& m : model.meshes) {
        for (const zox_vertices_array& f : m.frames) EXPECT_TRUE(f.vertices.empty());
        EXPECT_TRUE(m.faces.faces.empty());
        // The pointers are null after the call, so unlike the tests above this one has no array
        // left to delete[].
        EXPECT_EQ(m.dbuf.indices, nullptr);
        EXPECT_EQ(m.dbuf.count, 0u);
    }
    EXPECT_TRUE(model.materials.empty());
    EXPECT_TRUE(model.textures.empty());
    // A null model must be accepted and do nothing harmful; the check is simply that the call
    // returns.
    clear_mdata(nullptr);
}
