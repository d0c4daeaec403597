// The 3DS reader with real texture loading (a GL context) and on real files,
// cross-checked against lib3ds.
#include <zox/import.h>
#include <zox/textures.h>

#include "support/gl_context.h"
#include "support/test_util.h"
#include "write3ds.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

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
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 24, 0};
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

TEST_F(RealFiles, LoadAndAgreeWithLib3ds) {
    ZOX_REQUIRE_SHARED_DATA();
    const std::string dir = zox_test::shared_data_dir() + "/3ds";
    cwd_guard in(dir);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::vector<uint8_t> head = zox_test::read_bytes(e.path().string());
        if (head.size() >= 2 && head[0] == 0x4D && head[1] == 0x4D) files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    for (const std::string& file : files) {
        SCOPED_TRACE(file);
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
            ASSERT_EQ(mine.frames.size(), 1u);
            const std::vector<zox_vertex>& v = mine.frames[0].vertices;
            ASSERT_EQ(v.size(), theirs->points);
            for (size_t k = 0; k < v.size(); ++k) {
                ASSERT_EQ(v[k].pos.x, theirs->pointL[k].pos[0]) << k;
                ASSERT_EQ(v[k].pos.y, theirs->pointL[k].pos[1]) << k;
                ASSERT_EQ(v[k].pos.z, theirs->pointL[k].pos[2]) << k;
                if (k < theirs->texels) {
                    ASSERT_EQ(v[k].u, theirs->texelL[k][0]) << k;
                    ASSERT_EQ(v[k].v, 1.0f - theirs->texelL[k][1]) << k;
                } else {
                    ASSERT_EQ(v[k].u, 0.0f);
                    ASSERT_EQ(v[k].v, 0.0f);
                }
            }
            ASSERT_EQ(mine.faces.faces.size(), theirs->faces);
            std::string group;
            for (size_t f = 0; f < theirs->faces; ++f) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(mine.faces.faces[f].idx[c], theirs->faceL[f].points[c]) << f;
                if (theirs->faceL[f].material[0]) group = theirs->faceL[f].material;
            }
            // One material per mesh here: the group the file names.
            if (group.empty())
                EXPECT_EQ(mine.mtl, -1);
            else
                EXPECT_EQ(names.materials.at(size_t(mine.mtl)), group);
        }

        for (size_t i = 0; i < model.materials.size(); ++i) {
            SCOPED_TRACE("material " + names.materials[i]);
            const zox_material& mine = model.materials[i];
            const Lib3dsMaterial* theirs = ref_materials.at(names.materials[i]);
            // A colour the file leaves out is 0 here; lib3ds gives it its own
            // defaults (ambient 0.588, diffuse 0.588, specular 0.898).
            const float* colours[3][2] = {{mine.ambient, theirs->ambient},
                                          {mine.diffuse, theirs->diffuse},
                                          {mine.specular, theirs->specular}};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) {
                    if (names.colours[i] & (1 << k))
                        EXPECT_NEAR(colours[k][0][c], colours[k][1][c], 1e-6f) << "colour " << k;
                    else
                        EXPECT_EQ(colours[k][0][c], 0.0f) << "colour " << k;
                }
            // lib3ds keeps percentages / 100; this reader the low 8 bits of the
            // strength percentage and 1 - transparency / 65536.
            EXPECT_EQ(mine.shininess, float(int(std::lround(theirs->shin_strength * 100)) & 0xFF));
            if (mine.diffuse[3] == 0.0f)
                EXPECT_EQ(theirs->transparency, 0.0f);
            else
                EXPECT_EQ(std::lround((1.0f - mine.diffuse[3]) * 65536.0f), std::lround(theirs->transparency * 100));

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
        lib3ds_file_free(ref);
    }
}
