// The OBJ and glTF readers against assimp on the files the format tests write:
// per placed mesh and material, the face and vertex counts, and every
// triangle's corners (after the node transforms), winding kept, must agree.
#include <zox/import.h>

#include "import/mdata_log.h"
#include "model_files.h"
#include "support/gl_context.h"
#include "support/test_util.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using corner = std::array<long, 3>;      // a position in 1e-4 steps
using triangle = std::array<corner, 3>;  // turned so that its least corner comes first

// Rounds to whole 1e-4 steps, so 0.25 becomes 2500 and the tiny float differences between two
// readers mostly vanish. Integers also give the sorting and the equality tests an exact order.
corner quantise(float x, float y, float z) {
    return {std::lround(x * 1e4f), std::lround(y * 1e4f), std::lround(z * 1e4f)};
}

// Rotating, unlike sorting, keeps the cyclic order and so the winding: corners 3, 1, 2 become 1,
// 2, 3, while the reversed 3, 2, 1 becomes 1, 3, 2 and stays different.
triangle canonical(corner a, corner b, corner c) {
    triangle t{a, b, c};
    const size_t first = size_t(std::min_element(t.begin(), t.end()) - t.begin());
    std::rotate(t.begin(), t.begin() + long(first), t.end());
    return t;
}

// One placed mesh of one material: faces, vertices used, triangles (sorted).
struct group {
    size_t faces = 0;
    size_t vertices = 0;
    std::vector<triangle> triangles;
    // Orders by geometry alone, so that both readers' groups line up whatever order they were
    // found in; the counts take no part. It relies on each triangle list being sorted already.
    bool operator<(const group& o) const { return triangles < o.triangles; }
};

// Splits each loaded mesh by material to match assimp's meshes, which hold one material each. A
// failed load is reported with the captured log, and the function goes on, since a gtest ASSERT
// cannot be used where a value is returned.
std::vector<group> ours(const std::string& path) {
    zox_mdata m;
    bool ok = false;
    zox_test::log_capture log(mdata_logger);
    zox_test::capture_stdout([&] { ok = load_model(path.c_str(), &m); });
    EXPECT_TRUE(ok) << log.text();
    std::vector<group> out;
    for (const zox_mesh& mesh : m.meshes) {
        // The set gathers the distinct vertex indices a material's faces use: two triangles
        // sharing an edge count 4 vertices, not 6. A vertex used by two materials counts once in
        // each.
        std::map<int32_t, std::pair<group, std::set<uint32_t>>> by_mtl;
        for (const zox_face& f : mesh.faces.faces) {
            auto& g = by_mtl[f.mtl];
            const zox_point* p[3];
            for (int c = 0; c < 3; ++c) {
                p[c] = &mesh.frames[0].vertices[f.idx[c]].pos;
                g.second.insert(f.idx[c]);
            }
            ++g.first.faces;
            g.first.triangles.push_back(canonical(quantise(p[0]->x, p[0]->y, p[0]->z),
                                                  quantise(p[1]->x, p[1]->y, p[1]->z),
                                                  quantise(p[2]->x, p[2]->y, p[2]->z)));
        }
        for (auto& e : by_mtl) {
            e.second.first.vertices = e.second.second.size();
            std::sort(e.second.first.triangles.begin(), e.second.first.triangles.end());
            out.push_back(e.second.first);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Carries the accumulated transform down the node tree, so a mesh referenced by two nodes gives
// two groups, each at its own place.
void walk(const aiScene* s, const aiNode* n, const aiMatrix4x4& parent, std::vector<group>& out) {
    const aiMatrix4x4 world = parent * n->mTransformation;
    for (unsigned i = 0; i < n->mNumMeshes; ++i) {
        const aiMesh* mesh = s->mMeshes[n->mMeshes[i]];
        group g;
        g.vertices = mesh->mNumVertices;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Triangulation leaves points and lines as they are, so they are passed over here.
            if (face.mNumIndices != 3) continue;
            corner c[3];
            for (int k = 0; k < 3; ++k) {
                const aiVector3D p = world * mesh->mVertices[face.mIndices[k]];
                c[k] = quantise(p.x, p.y, p.z);
            }
            ++g.faces;
            g.triangles.push_back(canonical(c[0], c[1], c[2]));
        }
        std::sort(g.triangles.begin(), g.triangles.end());
        out.push_back(g);
    }
    for (unsigned i = 0; i < n->mNumChildren; ++i) walk(s, n->mChildren[i], world, out);
}

std::vector<group> theirs(const std::string& path) {
    std::vector<group> out;
    // Joining identical vertices makes assimp's vertex count comparable with the count of distinct
    // indices in ours().
    const aiScene* s = aiImportFile(path.c_str(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    EXPECT_TRUE(s) << aiGetErrorString();
    if (!s) return out;
    walk(s, s->mRootNode, aiMatrix4x4(), out);
    // The groups hold copies of the positions, so they outlive the scene.
    aiReleaseImport(s);
    std::sort(out.begin(), out.end());
    return out;
}

class AssimpCheck : public zox_test::GLTest {};

TEST_F(AssimpCheck, CountsAndPositionsAgree) {
    zox_test::temp_dir dir;
    formats::write_textured_quad(dir.path());
    formats::write_six_material_cube(dir.path());
    const formats::gltf_doc two = formats::two_node_gltf("tri.bin");
    zox_test::write_bytes(dir.file("tri.gltf"), two.json.data(), two.json.size());
    zox_test::write_bytes(dir.file("tri.bin"), two.bin);
    zox_test::write_bytes(dir.file("tri.glb"), formats::glb(formats::two_node_gltf("")));
    zox_test::write_bytes(dir.file("quad.glb"),
                          formats::glb(formats::quad_with_embedded_png("", formats::small_png())));
    for (const char* name : {"quad.obj", "cube.obj", "tri.gltf", "tri.glb", "quad.glb"}) {
        SCOPED_TRACE(name);
        const std::vector<group> a = ours(dir.file(name)), b = theirs(dir.file(name));
        // Must stop the test on a mismatch, because the loop below indexes b by a's size.
        ASSERT_EQ(a.size(), b.size()) << "placed meshes of one material";
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].faces, b[i].faces) << "group " << i;
            EXPECT_EQ(a[i].vertices, b[i].vertices) << "group " << i;
            EXPECT_EQ(a[i].triangles, b[i].triangles) << "group " << i;
        }
    }
}

}  // namespace
