// The 3DS reader with real texture loading (a GL context) and on real files,
// cross-checked against lib3ds.
#include <zox/import.h>
#include <zox/textures.h>
#include <zox/units.h>

#include "support/gl_context.h"
#include "units/prepare_3ds.h"
#include "support/test_util.h"
#include "support/tga_file.h"
#include "write3ds.h"

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace w = write3ds;

namespace {

// Runs the test in another directory: textures are searched from the working one.
class cwd_guard {
public:
    explicit cwd_guard(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~cwd_guard() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

bool load_quietly(const std::string& path, zox_mdata* model) {
    bool ok = false;
    zox_test::capture_stdout([&] { ok = load_3ds(path.c_str(), "", model); });
    return ok;
}

// An uncompressed 24-bit TGA of w x h pixels.
std::vector<uint8_t> tga(uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = tga_file::header(tga_file::TRUE_COLOR, w, h, 24);
    b.resize(b.size() + size_t(w) * h * 3, 0x80);
    return b;
}

// What a plain walk of a well-formed file finds: object names of the triangle
// meshes and the material names, each in file order, and which of the
// ambient, diffuse and specular chunks (bits 0, 1, 2) each material has.
struct names_in_file {
    std::vector<std::string> meshes, materials;
    std::vector<int> colours;
};

void walk_names(const std::vector<uint8_t>& b, size_t at, size_t end, names_in_file& out) {
    while (at + 6 <= end) {
        const uint16_t id = uint16_t(b[at] | b[at + 1] << 8);
        uint32_t len;
        std::memcpy(&len, &b[at + 2], 4);
        if (len < 6 || at + len > end) return;
        const size_t body = at + 6, stop = at + len;
        if (id == 0x4D4D || id == 0x3D3D) walk_names(b, body, stop, out);
        if (id == 0x4000) {
            const std::string name(reinterpret_cast<const char*>(&b[body]));
            for (size_t c = body + name.size() + 1; c + 6 <= stop;) {
                uint32_t clen;
                std::memcpy(&clen, &b[c + 2], 4);
                if (b[c] == 0x00 && b[c + 1] == 0x41) out.meshes.push_back(name);
                if (clen < 6) break;
                c += clen;
            }
        }
        if (id == 0xAFFF) {
            out.colours.push_back(0);
            for (size_t c = body; c + 6 <= stop;) {
                uint32_t clen;
                std::memcpy(&clen, &b[c + 2], 4);
                const uint16_t cid = uint16_t(b[c] | b[c + 1] << 8);
                if (cid == 0xA000) out.materials.push_back(reinterpret_cast<const char*>(&b[c + 6]));
                if (cid == 0xA010 || cid == 0xA020 || cid == 0xA030) out.colours.back() |= 1 << ((cid - 0xA010) >> 4);
                if (clen < 6) break;
                c += clen;
            }
        }
        at = stop;
    }
}

bool has_file_like(const std::string& dir, const std::string& name) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0) return true;
    return false;
}

class Load3dsTextures : public zox_test::GLTest {};
class RealFiles : public zox_test::GLTest {};

}  // namespace

TEST_F(Load3dsTextures, MapsAreLoadedAndSharedByName) {
    zox_test::temp_dir dir;
    cwd_guard in(dir.path());
    zox_test::write_bytes("wall.tga", tga(4, 2));
    w::model m;
    for (const char* name : {"a", "b"}) {
        w::material mat;
        mat.name = name;
        mat.map = "wall.tga";
        m.materials.push_back(mat);
    }
    m.materials[1].bump_map = "no_such_bump.tga";
    zox_test::write_bytes("model.3ds", w::write_model(m));

    zox_mdata model;
    ASSERT_TRUE(load_quietly("model.3ds", &model));
    ASSERT_EQ(model.textures.size(), 3u);
    // Each map has its own entry; the cache gives both the same texture.
    EXPECT_NE(model.textures[0].tex_id, 0u);
    EXPECT_EQ(model.textures[1].tex_id, model.textures[0].tex_id);
    EXPECT_EQ(model.textures[0].width, 4);
    EXPECT_EQ(model.textures[0].height, 2);
    EXPECT_EQ(model.textures[2].tex_id, 0u);
    EXPECT_EQ(model.materials[0].tex, 0);
    EXPECT_EQ(model.materials[1].tex, 1);
    EXPECT_EQ(model.materials[1].bump_tex, 2);
    EXPECT_TRUE(glIsTexture(model.textures[0].tex_id));
}

namespace {

// The real 3DS files of the shared data: every file of 3ds/ and 3ds-more/ that
// starts with a main chunk, as (folder, file name).
std::vector<std::pair<std::string, std::string>> real_files() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* sub : {"/3ds", "/3ds-more"}) {
        const std::string dir = zox_test::shared_data_dir() + sub;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::vector<uint8_t> head = zox_test::read_bytes(e.path().string());
            if (head.size() >= 2 && head[0] == 0x4D && head[1] == 0x4D)
                files.emplace_back(dir, e.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// lib3ds keeps its nodes in a tree; all of them, parents first.
void object_nodes(Lib3dsNode* n, std::vector<Lib3dsNode*>& out) {
    for (; n; n = n->next) {
        if (n->type == LIB3DS_OBJECT_NODE) out.push_back(n);
        object_nodes(n->childs, out);
    }
}

// Where lib3ds draws mesh's point k at frame 0 for node n: the node's matrix,
// less its pivot, times the inverse of the mesh's own matrix.
zox_point lib3ds_placed(Lib3dsNode* n, Lib3dsMesh* mesh, size_t k) {
    Lib3dsMatrix inv, m;
    lib3ds_matrix_copy(inv, mesh->matrix);
    lib3ds_matrix_inv(inv);
    lib3ds_matrix_copy(m, n->matrix);
    const Lib3dsFloat* pv = n->data.object.pivot;
    lib3ds_matrix_translate_xyz(m, -pv[0], -pv[1], -pv[2]);
    lib3ds_matrix_mult(m, inv);
    Lib3dsVector out;
    lib3ds_vector_transform(out, m, mesh->pointL[k].pos);
    return zox_point(out[0], out[1], out[2]);
}

// Placement: every object node of lib3ds draws its mesh at frame 0 where one
// of the meshes placed from `model` (as read) lies; the meshes no node names
// stay as stored.
void expect_placed_as_lib3ds_does(Lib3dsFile* ref, zox_mdata model) {
    lib3ds_file_eval(ref, 0);
    std::vector<Lib3dsNode*> nodes;
    object_nodes(ref->nodes, nodes);
    const std::vector<zox_mesh> stored = model.meshes;
    zox_units::place_by_nodes(model, zox_unit::MAX_INSTANCED_FACES);
    size_t want = 0;  // a mesh per node that names it, or the mesh as stored
    for (const zox_mesh& m : stored) {
        size_t k = 0;
        for (Lib3dsNode* n : nodes) k += m.name == n->name;
        want += std::max<size_t>(k, 1);
    }
    EXPECT_EQ(model.meshes.size(), want);
    std::vector<bool> used(model.meshes.size(), false);
    for (Lib3dsNode* n : nodes) {
        Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(ref, n->name);
        if (!mesh) continue;
        SCOPED_TRACE(std::string("node ") + n->name + " " + n->data.object.instance);
        float extent = 1;
        for (size_t k = 0; k < mesh->points; ++k) {
            const zox_point p = lib3ds_placed(n, mesh, k);
            extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        }
        bool found = false;
        for (size_t i = 0; i < model.meshes.size() && !found; ++i) {
            const zox_mesh& m = model.meshes[i];
            if (used[i] || m.name != n->name || m.frames[0].vertices.size() != mesh->points) continue;
            bool same = true;
            for (size_t k = 0; k < mesh->points && same; ++k)
                same = (lib3ds_placed(n, mesh, k) - m.frames[0].vertices[k].pos).len() <= 1e-5f * extent;
            if (same) used[i] = found = true;
        }
        EXPECT_TRUE(found);
    }
    for (size_t i = 0; i < model.meshes.size(); ++i) {
        if (used[i]) continue;
        bool as_stored = false;
        for (const zox_mesh& m : stored) {
            const std::vector<zox_vertex>& a = m.frames[0].vertices;
            const std::vector<zox_vertex>& b = model.meshes[i].frames[0].vertices;
            if (m.name != model.meshes[i].name || a.size() != b.size()) continue;
            as_stored = true;
            for (size_t k = 0; k < a.size(); ++k) as_stored = as_stored && a[k].pos == b[k].pos;
        }
        EXPECT_TRUE(as_stored) << model.meshes[i].name;
    }
}

}  // namespace

TEST_F(RealFiles, LoadAndAgreeWithLib3ds) {
    ZOX_REQUIRE_SHARED_DATA();
    const auto files = real_files();
    ASSERT_FALSE(files.empty());

    for (const auto& [dir, file] : files) {
        SCOPED_TRACE(file);
        cwd_guard in(dir);
        zox_mdata model;
        ASSERT_TRUE(load_quietly(file, &model));
        const std::vector<uint8_t> bytes = zox_test::read_bytes(file);
        names_in_file names;
        walk_names(bytes, 0, bytes.size(), names);

        Lib3dsFile* ref = lib3ds_file_load(file.c_str());
        ASSERT_NE(ref, nullptr);
        std::map<std::string, Lib3dsMesh*> ref_meshes;
        for (Lib3dsMesh* m = ref->meshes; m; m = m->next) ref_meshes[m->name] = m;
        std::map<std::string, Lib3dsMaterial*> ref_materials;
        for (Lib3dsMaterial* m = ref->materials; m; m = m->next) ref_materials[m->name] = m;

        ASSERT_EQ(model.meshes.size(), names.meshes.size());
        ASSERT_EQ(model.meshes.size(), ref_meshes.size());
        ASSERT_EQ(model.materials.size(), ref_materials.size());
        ASSERT_EQ(model.materials.size(), names.materials.size());

        for (size_t i = 0; i < model.meshes.size(); ++i) {
            SCOPED_TRACE("mesh " + names.meshes[i]);
            const zox_mesh& mine = model.meshes[i];
            const Lib3dsMesh* theirs = ref_meshes.at(names.meshes[i]);
            EXPECT_EQ(mine.name, theirs->name);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(mine.local_frame[r][unsigned(c)], theirs->matrix[r][c]);
            ASSERT_EQ(mine.frames.size(), 1u);
            const std::vector<zox_vertex>& v = mine.frames[0].vertices;
            ASSERT_EQ(v.size(), theirs->points);
            for (size_t k = 0; k < v.size(); ++k) {
                ASSERT_EQ(v[k].pos.x, theirs->pointL[k].pos[0]) << k;
                ASSERT_EQ(v[k].pos.y, theirs->pointL[k].pos[1]) << k;
                ASSERT_EQ(v[k].pos.z, theirs->pointL[k].pos[2]) << k;
                if (k < theirs->texels) {
                    ASSERT_EQ(v[k].u, theirs->texelL[k][0]) << k;
                    ASSERT_EQ(v[k].v, theirs->texelL[k][1]) << k;
                } else {
                    ASSERT_EQ(v[k].u, 0.0f);
                    ASSERT_EQ(v[k].v, 0.0f);
                }
            }
            ASSERT_EQ(mine.faces.faces.size(), theirs->faces);
            bool any_smoothing = false;
            for (size_t f = 0; f < theirs->faces; ++f) {
                const zox_face& face = mine.faces.faces[f];
                for (int c = 0; c < 3; ++c) ASSERT_EQ(face.idx[c], theirs->faceL[f].points[c]) << f;
                // Each face is drawn with the material its own group names.
                const std::string group = theirs->faceL[f].material;
                if (group.empty())
                    EXPECT_EQ(face.mtl, -1) << f;
                else
                    EXPECT_EQ(names.materials.at(size_t(face.mtl)), group) << f;
                EXPECT_EQ(face.smoothing, theirs->faceL[f].smoothing) << f;
                any_smoothing = any_smoothing || theirs->faceL[f].smoothing;
            }
            if (any_smoothing) {
                EXPECT_TRUE(mine.smoothing_groups);
            }
        }

        for (size_t i = 0; i < model.materials.size(); ++i) {
            SCOPED_TRACE("material " + names.materials[i]);
            const zox_material& mine = model.materials[i];
            const Lib3dsMaterial* theirs = ref_materials.at(names.materials[i]);
            // A colour the file leaves out is 0 here; lib3ds gives it its own
            // defaults (ambient 0.588, diffuse 0.588, specular 0.898). The
            // specular colour is scaled by the highlight strength.
            const float* colours[3][2] = {{mine.ambient, theirs->ambient},
                                          {mine.diffuse, theirs->diffuse},
                                          {mine.specular, theirs->specular}};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) {
                    const float scale = k == 2 ? theirs->shin_strength : 1.0f;
                    if (names.colours[i] & (1 << k))
                        EXPECT_NEAR(colours[k][0][c], colours[k][1][c] * scale, 1e-6f) << "colour " << k;
                    else
                        EXPECT_EQ(colours[k][0][c], 0.0f) << "colour " << k;
                }
            // lib3ds keeps the percentages as fractions: alpha is what the
            // transparency leaves, the exponent 2^(10 shininess) up to 128.
            EXPECT_FLOAT_EQ(mine.diffuse[3], 1.0f - theirs->transparency);
            EXPECT_FLOAT_EQ(mine.shininess, std::min(128.0f, std::pow(2.0f, 10.0f * theirs->shininess)));

            const std::pair<int32_t, const char*> maps[2] = {{mine.tex, theirs->texture1_map.name},
                                                             {mine.bump_tex, theirs->bump_map.name}};
            for (const auto& map : maps) {
                ASSERT_EQ(map.first >= 0, map.second[0] != 0) << map.second;
                if (map.first < 0) continue;
                // The texture cache knows the name: asking again gives the texture
                // the reader got.
                unsigned short tw = 0, th = 0;
                unsigned int id = 0;
                zox_test::capture_stdout([&] { id = load_texture(map.second, &tw, &th, true, true); });
                EXPECT_EQ(model.textures[size_t(map.first)].tex_id, id) << map.second;
                EXPECT_EQ(id != 0, has_file_like(dir, map.second)) << map.second;
            }
        }

        expect_placed_as_lib3ds_does(ref, model);
        lib3ds_file_free(ref);
    }
}

TEST_F(Load3dsTextures, KeyframerPlacementAgreesWithLib3ds) {
    // What the real files lack: pivots, a group node, instances under
    // different parents, a mirror, a camera as parent, a turned and scaled
    // local frame, nodes without an id chunk, and a node for no object.
    zox_test::temp_dir dir;
    w::model m;
    w::mesh a;
    a.object = "a";
    a.positions = {1, 2, 3, 4, 2, 3, 1, 5, 3, 1, 2, 7};
    a.faces = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
    a.has_frame = true;
    const float frame[12] = {0, 2, 0, -2, 0, 0, 0, 0, 2, 3, -1, 4};
    std::copy(frame, frame + 12, a.frame);
    w::mesh b = a;
    b.object = "b";
    b.has_frame = false;
    m.meshes = {a, b};
    w::node group, first, second, cam, third, ghost;
    group.name = "$$$DUMMY";
    group.instance = "group";
    group.id = 10;
    group.position[0] = 5, group.position[1] = -2;
    group.angle = 0.4f, group.axis[0] = 1, group.axis[1] = 1;
    group.scale[0] = group.scale[1] = group.scale[2] = 1.5f;
    first.name = "a";
    first.id = 11;
    first.parent = 10;
    first.pivot[0] = 1, first.pivot[1] = 2, first.pivot[2] = -1;
    first.position[2] = 3;
    first.angle = -1.1f, first.axis[2] = 1;
    first.scale[1] = 0.5f;
    second.name = "a";
    second.instance = "mirrored";
    second.scale[0] = -1;
    second.position[1] = 9;
    cam.kind = w::CAMERA_NODE;
    cam.name = "camera";
    cam.id = 20;
    cam.position[0] = -7;
    third.name = "b";
    third.parent = 20;
    third.pivot[2] = 2;
    third.angle = 2.5f, third.axis[0] = 0.3f, third.axis[1] = -0.2f, third.axis[2] = 0.9f;
    ghost.name = "nobody";
    m.nodes = {group, first, second, cam, third, ghost};
    const std::string path = dir.file("nodes.3ds");
    ASSERT_TRUE(w::save(path, w::write_model(m)));

    zox_mdata model;
    ASSERT_TRUE(load_quietly(path, &model));
    Lib3dsFile* ref = lib3ds_file_load(path.c_str());
    ASSERT_NE(ref, nullptr);
    expect_placed_as_lib3ds_does(ref, model);
    lib3ds_file_free(ref);
}
