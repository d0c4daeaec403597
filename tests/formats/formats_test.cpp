// load_model on small OBJ and glTF files written here: the records checked
// face by face against values worked out by hand, the choice of reader by
// content, images inside files, and the refusals of hostile files.
#include <zox/import.h>

#include "import/mdata_log.h"
#include "model_files.h"
#include "support/gl_context.h"
#include "support/test_util.h"
#include "write3ds.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using zox_test::near3;

namespace {

struct loaded {
    bool ok = false;
    zox_mdata model;
    std::vector<std::string> unused;
    std::string log;
};

loaded load(const std::string& path) {
    loaded r;
    zox_test::log_capture log(mdata_logger);
    zox_test::capture_stdout([&] { r.ok = load_model(path.c_str(), "", &r.model, &r.unused); });
    r.log = log.text();
    return r;
}

void write_text(const std::string& path, const std::string& s) { zox_test::write_bytes(path, s.data(), s.size()); }

zox_point corner(const zox_mesh& m, const zox_face& f, int c) { return m.frames[0].vertices[f.idx[c]].pos; }

// The texel of a model's texture, bottom row first.
std::vector<uint8_t> texels(const zox_mdata& m, int32_t tex) {
    glBindTexture(GL_TEXTURE_2D, m.textures[size_t(tex)].tex_id);
    return zox_test::read_texture(GL_TEXTURE_2D, 0);
}

std::string base64(const std::vector<uint8_t>& b) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t n = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        out += t[n >> 18 & 63];
        out += t[n >> 12 & 63];
        out += i + 1 < b.size() ? t[n >> 6 & 63] : '=';
        out += i + 2 < b.size() ? t[n & 63] : '=';
    }
    return out;
}

class formats_read : public zox_test::GLTest {};

TEST_F(formats_read, ObjTexturedQuadFaceByFace) {
    zox_test::temp_dir dir;
    formats::write_textured_quad(dir.path());
    loaded r = load(dir.file("quad.obj"));
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const zox_mesh& m = r.model.meshes[0];
    EXPECT_EQ(m.name, "quad");
    EXPECT_EQ(m.frames[0].vertices.size(), 4u);
    ASSERT_EQ(m.faces.faces.size(), 2u);
    // The quad 1 2 3 4 is fanned from its first corner, in the file's winding.
    const float want[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    for (int f = 0; f < 2; ++f) {
        const zox_face& face = m.faces.faces[size_t(f)];
        EXPECT_EQ(face.mtl, 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(near3(corner(m, face, c), zox_point(want[f][c][0], want[f][c][1], 0)))
                << "face " << f << " corner " << c;
            const zox_vertex& v = m.frames[0].vertices[face.idx[c]];
            // vt is stored with v up the picture, as OpenGL has it.
            EXPECT_EQ(v.u, want[f][c][0]);
            EXPECT_EQ(v.v, want[f][c][1]);
        }
    }
    ASSERT_EQ(r.model.materials.size(), 1u);
    const zox_material& mat = r.model.materials[0];
    const float ka[3] = {0.1f, 0.2f, 0.3f}, kd[3] = {0.5f, 0.6f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mat.ambient[i], ka[i]);
        EXPECT_FLOAT_EQ(mat.diffuse[i], kd[i]);
        EXPECT_FLOAT_EQ(mat.specular[i], 0.25f);
    }
    EXPECT_FLOAT_EQ(mat.diffuse[3], 0.75f);
    EXPECT_FLOAT_EQ(mat.shininess, 40);
    EXPECT_EQ(mat.bump_tex, -1);
    ASSERT_GE(mat.tex, 0);
    EXPECT_EQ(r.model.textures[size_t(mat.tex)].width, 2);
    const std::vector<uint8_t> px = texels(r.model, mat.tex);
    ASSERT_GE(px.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}))
        << "texel (0, 0) is the bottom left, where vt (0, 0) points";
}

// A position used with two texture coordinates is two vertices (a seam); used
// twice with one, it is one vertex.
TEST_F(formats_read, ObjSeamSplitsAVertexByTextureCoordinate) {
    zox_test::temp_dir dir;
    write_text(dir.file("seam.obj"),
               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
               "f 1/1 2/2 3/3\nf 1/1 3/5 4/4\n");
    loaded r = load(dir.file("seam.obj"));
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const zox_mesh& m = r.model.meshes[0];
    EXPECT_EQ(m.frames[0].vertices.size(), 5u);
    ASSERT_EQ(m.faces.faces.size(), 2u);
    const zox_face &a = m.faces.faces[0], &b = m.faces.faces[1];
    EXPECT_EQ(a.idx[0], b.idx[0]) << "position 1 with vt 1 both times";
    EXPECT_NE(a.idx[2], b.idx[1]) << "position 3 with vt 3, then vt 5";
    EXPECT_TRUE(near3(corner(m, b, 1), zox_point(1, 1, 0)));
    EXPECT_EQ(m.frames[0].vertices[b.idx[1]].u, 0.5f);
}

TEST_F(formats_read, ObjCubeOfSixMaterials) {
    zox_test::temp_dir dir;
    formats::write_six_material_cube(dir.path());
    loaded r = load(dir.file("cube.obj"));
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const zox_mesh& m = r.model.meshes[0];
    EXPECT_EQ(m.frames[0].vertices.size(), 8u);
    EXPECT_EQ(m.mtl, -1) << "the faces do not share one material";
    ASSERT_EQ(m.faces.faces.size(), 12u);
    ASSERT_EQ(r.model.materials.size(), 6u);
    for (size_t f = 0; f < 12; ++f) {
        const zox_face& face = m.faces.faces[f];
        EXPECT_EQ(face.mtl, int32_t(f / 2)) << "face " << f;
        // Every face turns its front outwards: its normal points away from the centre.
        const zox_point a = corner(m, face, 0), b = corner(m, face, 1), c = corner(m, face, 2);
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const float cx = (a.x + b.x + c.x) / 3 - 0.5f, cy = (a.y + b.y + c.y) / 3 - 0.5f,
                    cz = (a.z + b.z + c.z) / 3 - 0.5f;
        EXPECT_GT(nx * cx + ny * cy + nz * cz, 0) << "face " << f;
    }
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(r.model.materials[size_t(i)].diffuse[0], i / 10.0f);
    EXPECT_FLOAT_EQ(r.model.materials[4].diffuse[3], 1.0f) << "opaque without d or Tr";
    EXPECT_FLOAT_EQ(r.model.materials[5].diffuse[3], 0.75f) << "Tr 0.25 is alpha 0.75";
}

// An OBJ of several read pieces (the reader streams its text 256 KiB at a
// time): a grid in CRLF lines, one of which is split between its \r and \n
// where the first piece ends, and a last line without an end. Every face is
// checked against the grid it was written from, and the records hold no more
// room than they use.
TEST_F(formats_read, ObjOfManyReadPiecesReadWhole) {
    zox_test::temp_dir dir;
    const int n = 120;  // 120 x 120 positions, 2 x 119 x 119 triangles
    auto pos = [&](int i) { return zox_point(float(i % n), float(i / n), float(i % 7) * 0.5f); };
    std::string text;
    for (int i = 0; i < n * n; ++i) {
        const zox_point p = pos(i);
        text += "v " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y)) + " " + std::to_string(p.z) + "\r\n";
        if (text.size() > 200000 && text.size() < 262144) {
            // A comment that ends with its \r as the first piece's last byte.
            const size_t fill = 262144 - text.size() - 2;
            text += "#" + std::string(fill, 'x') + "\r\n";
            ASSERT_EQ(text[262143], '\r');
        }
    }
    for (int i = 0; i < n * n; ++i) text += "vt " + std::to_string(i % n) + " " + std::to_string(i / n) + "\r\n";
    std::vector<std::array<int, 3>> want;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
            want.push_back({a, b, c});
            want.push_back({a, c, d});
        }
    for (size_t f = 0; f < want.size(); ++f) {
        text += "f";
        for (int i : want[f]) text += " " + std::to_string(i + 1) + "/" + std::to_string(i + 1);
        if (f + 1 < want.size()) text += "\r\n";
    }
    ASSERT_GT(text.size(), size_t(4) * 262144);
    write_text(dir.file("grid.obj"), text);
    loaded r = load(dir.file("grid.obj"));
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const zox_mesh& m = r.model.meshes[0];
    ASSERT_EQ(m.faces.faces.size(), want.size());
    EXPECT_EQ(m.frames[0].vertices.size(), size_t(n * n)) << "one texture coordinate per position";
    EXPECT_EQ(m.faces.faces.capacity(), m.faces.faces.size());
    EXPECT_EQ(m.frames[0].vertices.capacity(), m.frames[0].vertices.size());
    size_t wrong = 0;
    for (size_t f = 0; f < want.size(); ++f)
        for (int c = 0; c < 3; ++c) {
            const zox_vertex& v = m.frames[0].vertices[m.faces.faces[f].idx[c]];
            const int i = want[f][size_t(c)];
            const zox_point p = pos(i);
            if (!near3(v.pos, p) || v.u != float(i % n) || v.v != float(i / n)) {
                if (++wrong < 5) ADD_FAILURE() << "face " << f << " corner " << c;
            }
        }
    EXPECT_EQ(wrong, 0u);
}

// Primitives of every mode, index width and texture coordinate encoding, the
// positions in a strided view: each triangle, turned to start at its least
// corner (winding kept), against the list the glTF rules give.
TEST_F(formats_read, GltfPrimitiveModesAndEncodings) {
    // Five positions, interleaved with 4 bytes of something else.
    const float pos[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 1}};
    // Texture coordinates as stored (0..255 or 0..65535 when normalized).
    const int uv_units[5][2] = {{0, 0}, {255, 0}, {0, 255}, {255, 255}, {51, 204}};
    struct mode_case {
        int mode;
        std::vector<uint32_t> indices;
        std::vector<std::array<int, 3>> triangles;  // by hand, from the glTF rules
    } modes[] = {
        {4, {0, 1, 2, 2, 1, 3, 2, 3, 4}, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
        {5, {0, 1, 2, 3, 4}, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},  // every other one turned back
        {6, {0, 1, 3, 2}, {{0, 1, 3}, {0, 3, 2}}},                // fanned from the first
    };
    struct encoding {
        int component;
        int size;
    } uv_kinds[] = {{5126, 4}, {5123, 2}, {5121, 1}};
    zox_test::temp_dir dir;
    for (const mode_case& mc : modes)
        for (int index_type : {5121, 5123, 5125})
            for (const encoding& ue : uv_kinds) {
                SCOPED_TRACE("mode " + std::to_string(mc.mode) + " indices " + std::to_string(index_type) + " uv " +
                             std::to_string(ue.component));
                formats::gltf_doc d;
                auto put = [&](const void* p, size_t k) {
                    const uint8_t* c = static_cast<const uint8_t*>(p);
                    d.bin.insert(d.bin.end(), c, c + k);
                };
                // The five come after `skip` others, so that wider indices
                // have bytes above their lowest.
                const uint32_t skip = index_type == 5121 ? 0 : index_type == 5123 ? 300 : 70000;
                const float other[3] = {9, 9, 9};
                for (uint32_t i = 0; i < skip + 5; ++i) {
                    put(i < skip ? other : pos[i - skip], 12);
                    put("\xee\xee\xee\xee", 4);
                }
                const size_t uv_at = d.bin.size();
                for (uint32_t i = 0; i < skip + 5; ++i)
                    for (int c = 0; c < 2; ++c) {
                        const int* t = uv_units[i < skip ? 0 : i - skip];
                        const float f = t[c] / 255.0f;
                        const uint16_t u16 = uint16_t(t[c] * 257);
                        const uint8_t u8 = uint8_t(t[c]);
                        put(ue.size == 4   ? static_cast<const void*>(&f)
                            : ue.size == 2 ? static_cast<const void*>(&u16)
                                           : &u8,
                            size_t(ue.size));
                    }
                while (d.bin.size() % 4) d.bin.push_back(0);
                const size_t idx_at = d.bin.size();
                const int isize = index_type == 5121 ? 1 : index_type == 5123 ? 2 : 4;
                for (uint32_t i : mc.indices) {
                    i += skip;
                    put(&i, size_t(isize));  // little-endian: the low bytes first
                }
                const size_t idx_len = d.bin.size() - idx_at;
                d.json =
                    "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                    "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},"
                    "\"indices\":2,\"mode\":" +
                    std::to_string(mc.mode) +
                    "}]}],"
                    "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" +
                    std::to_string(skip + 5) +
                    ",\"type\":\"VEC3\"},"
                    "{\"bufferView\":1,\"componentType\":" +
                    std::to_string(ue.component) + ",\"normalized\":" + (ue.component == 5126 ? "false" : "true") +
                    ",\"count\":" + std::to_string(skip + 5) +
                    ",\"type\":\"VEC2\"},"
                    "{\"bufferView\":2,\"componentType\":" +
                    std::to_string(index_type) + ",\"count\":" + std::to_string(mc.indices.size()) +
                    ",\"type\":\"SCALAR\"}],"
                    "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" +
                    std::to_string(uv_at) +
                    ",\"byteStride\":16},"
                    "{\"buffer\":0,\"byteOffset\":" +
                    std::to_string(uv_at) + ",\"byteLength\":" + std::to_string(idx_at - uv_at) +
                    "},"
                    "{\"buffer\":0,\"byteOffset\":" +
                    std::to_string(idx_at) + ",\"byteLength\":" + std::to_string(idx_len) +
                    "}],"
                    "\"buffers\":[{\"byteLength\":" +
                    std::to_string(d.bin.size()) + "}]}";
                const std::string path = dir.file("p.glb");
                zox_test::write_bytes(path, formats::glb(d));
                loaded r = load(path);
                ASSERT_TRUE(r.ok) << r.log;
                ASSERT_EQ(r.model.meshes.size(), 1u);
                const zox_mesh& m = r.model.meshes[0];
                EXPECT_EQ(m.faces.faces.capacity(), m.faces.faces.size());
                // Which position each corner is, found by its coordinates.
                auto which = [&](const zox_point& p) {
                    for (int i = 0; i < 5; ++i)
                        if (near3(p, zox_point(pos[i][0], pos[i][1], pos[i][2]))) return i;
                    return -1;
                };
                std::vector<std::array<int, 3>> got;
                for (const zox_face& f : m.faces.faces) {
                    std::array<int, 3> t;
                    for (int c = 0; c < 3; ++c) {
                        const zox_vertex& v = m.frames[0].vertices[f.idx[c]];
                        t[size_t(c)] = which(v.pos);
                        ASSERT_GE(t[size_t(c)], 0);
                        const int* units = uv_units[t[size_t(c)]];
                        EXPECT_NEAR(v.u, units[0] / 255.0f, 1e-6f);
                        EXPECT_NEAR(v.v, 1 - units[1] / 255.0f, 1e-6f) << "v flipped";
                    }
                    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
                    got.push_back(t);
                }
                EXPECT_EQ(got, mc.triangles);
            }
}

// The two-node document, its buffer beside it, in a data URI, or in a .glb.
TEST_F(formats_read, GltfNodeTransformsBakedInEveryContainer) {
    zox_test::temp_dir dir;
    const formats::gltf_doc beside = formats::two_node_gltf("tri.bin");
    write_text(dir.file("tri.gltf"), beside.json);
    zox_test::write_bytes(dir.file("tri.bin"), beside.bin);
    const formats::gltf_doc inline_doc = formats::two_node_gltf("data:application/octet-stream;base64," +
                                                                base64(beside.bin));
    write_text(dir.file("inline.gltf"), inline_doc.json);
    zox_test::write_bytes(dir.file("tri.glb"), formats::glb(formats::two_node_gltf("")));
    for (const char* name : {"tri.gltf", "inline.gltf", "tri.glb"}) {
        SCOPED_TRACE(name);
        loaded r = load(dir.file(name));
        ASSERT_TRUE(r.ok) << r.log;
        ASSERT_EQ(r.model.meshes.size(), 2u);
        // The root: moved by (10, 0, 0). Its child: turned a quarter about +Z
        // ((x, y) to (-y, x)), then moved with its parent.
        const float want[2][3][3] = {{{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}, {{10, 0, 0}, {10, 1, 0}, {9, 0, 0}}};
        for (int mi = 0; mi < 2; ++mi) {
            const zox_mesh& m = r.model.meshes[size_t(mi)];
            EXPECT_EQ(m.name, "tri");
            ASSERT_EQ(m.faces.faces.size(), 1u);
            const zox_face& f = m.faces.faces[0];
            EXPECT_EQ(f.mtl, -1);
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(near3(corner(m, f, c), zox_point(want[mi][c][0], want[mi][c][1], want[mi][c][2])))
                    << "mesh " << mi << " corner " << c;
            // glTF's (0,0) (1,0) (0,1) with v flipped.
            const float v_want[3] = {1, 1, 0};
            for (int c = 0; c < 3; ++c) EXPECT_EQ(m.frames[0].vertices[f.idx[c]].v, v_want[c]);
        }
    }
}

// A node that mirrors its mesh turns the faces over; the reader turns them
// back, so the front stays where the file's winding put it.
TEST_F(formats_read, GltfMirroringNodeKeepsTheFrontFace) {
    zox_test::temp_dir dir;
    formats::gltf_doc doc = formats::two_node_gltf("");
    doc.json.replace(doc.json.find("\"translation\":[10,0,0]"), 22, "\"scale\":[-1,1,1]");
    zox_test::write_bytes(dir.file("mirror.glb"), formats::glb(doc));
    loaded r = load(dir.file("mirror.glb"));
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.model.meshes.size(), 2u);
    // The root's triangle (0,0,0) (1,0,0) (0,1,0) faces +z; mirrored in x its
    // corners are (0,0,0) (-1,0,0) (0,1,0), still facing +z only if two swap.
    const zox_mesh& m = r.model.meshes[0];
    const zox_face& f = m.faces.faces[0];
    const zox_point a = corner(m, f, 0), b = corner(m, f, 1), c = corner(m, f, 2);
    EXPECT_TRUE(near3(a, zox_point(0, 0, 0)));
    EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0) << "the face's normal points to +z";
}

TEST_F(formats_read, GlbEmbeddedPngAndMaterial) {
    zox_test::temp_dir dir;
    const std::string path = dir.file("quad.glb");
    zox_test::write_bytes(path, formats::glb(formats::quad_with_embedded_png("", formats::small_png())));
    loaded r = load(path);
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.model.meshes.size(), 1u);
    const zox_mesh& m = r.model.meshes[0];
    ASSERT_EQ(m.faces.faces.size(), 2u);
    EXPECT_EQ(m.mtl, 0);
    ASSERT_EQ(r.model.materials.size(), 1u);
    const zox_material& mat = r.model.materials[0];
    // Dielectric (metallic 0): the base colour is all diffuse, the highlight a dim 0.04.
    const float base[3] = {1, 0.5f, 0.25f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mat.diffuse[i], base[i]);
        EXPECT_FLOAT_EQ(mat.specular[i], 0.04f);
    }
    EXPECT_FLOAT_EQ(mat.diffuse[3], 0.5f) << "BLEND takes the factor's alpha";
    EXPECT_FLOAT_EQ(mat.shininess, 32) << "128 (1 - 0.5)^2";
    ASSERT_GE(mat.tex, 0);
    EXPECT_EQ(r.model.textures[size_t(mat.tex)].width, 2);
    EXPECT_EQ(r.model.textures[size_t(mat.tex)].height, 2);
    const std::vector<uint8_t> px = texels(r.model, mat.tex);
    ASSERT_GE(px.size(), 16u);
    // Vertex 0 at the position (0, 0) has glTF uv (0, 1), the picture's bottom
    // left: red. After the flip its v is 0, which OpenGL reads from the first row.
    const zox_vertex& v0 = m.frames[0].vertices[0];
    EXPECT_EQ(v0.u, 0);
    EXPECT_EQ(v0.v, 0);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 8, px.begin() + 12), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(formats_read, EmbeddedImagesAreCheckedLikeFiles) {
    zox_test::temp_dir dir;
    std::vector<uint8_t> png = formats::small_png();
    // An IHDR of 1 << 20 x 1 << 20: the header check refuses it before decoding.
    png[16] = 0x00, png[17] = 0x10, png[18] = 0x00, png[19] = 0x00;
    png[20] = 0x00, png[21] = 0x10, png[22] = 0x00, png[23] = 0x00;
    zox_test::write_bytes(dir.file("big.glb"), formats::glb(formats::quad_with_embedded_png("", png)));
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    zox_test::write_bytes(dir.file("gif.glb"), formats::glb(formats::quad_with_embedded_png("", gif)));
    for (const char* name : {"big.glb", "gif.glb"}) {
        SCOPED_TRACE(name);
        loaded r = load(dir.file(name));
        ASSERT_TRUE(r.ok) << "a map that can't be loaded leaves the model";
        ASSERT_EQ(r.model.materials.size(), 1u);
        const int32_t t = r.model.materials[0].tex;
        ASSERT_GE(t, 0);
        EXPECT_EQ(r.model.textures[size_t(t)].tex_id, 0u);
    }
}

TEST_F(formats_read, ReaderChosenByContent) {
    zox_test::temp_dir dir;
    formats::write_textured_quad(dir.path());
    const formats::gltf_doc doc = formats::two_node_gltf("");
    // glTF JSON and a .glb under other names; an OBJ without its extension; a 3DS file named .obj.
    write_text(dir.file("json.3ds"),
               "\n  " + formats::two_node_gltf("data:application/octet-stream;base64," + base64(doc.bin)).json);
    zox_test::write_bytes(dir.file("binary.obj"), formats::glb(doc));
    write_text(dir.file("quad.txt"), zox_test::read_file(dir.file("quad.obj")));
    // More blank than the first read piece before the first byte that tells.
    const std::string far(300000, '\n');
    write_text(dir.file("far.3ds"),
               far + formats::two_node_gltf("data:application/octet-stream;base64," + base64(doc.bin)).json);
    write_text(dir.file("far.obj"), far + zox_test::read_file(dir.file("quad.obj")));
    write3ds::model tds;
    write3ds::mesh tri;
    tri.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    tri.faces = {0, 1, 2};
    tds.meshes.push_back(tri);
    zox_test::write_bytes(dir.file("three.obj"), write3ds::write_model(tds));
    struct kase {
        const char* name;
        bool ok;
        size_t meshes;
    } cases[] = {{"json.3ds", true, 2},  {"binary.obj", true, 2}, {"quad.txt", false, 0},
                 {"three.obj", true, 1}, {"far.3ds", true, 2},    {"far.obj", true, 1}};
    for (const kase& c : cases) {
        SCOPED_TRACE(c.name);
        loaded r = load(dir.file(c.name));
        EXPECT_EQ(r.ok, c.ok) << r.log;
        EXPECT_EQ(r.model.meshes.size(), c.meshes);
        if (!c.ok) {
            EXPECT_NE(r.log.find("neither 3DS, glTF nor OBJ"), std::string::npos) << r.log;
        }
    }
    // The 3DS file went through the 3DS reader: its chunk trace is in the log.
    EXPECT_NE(load(dir.file("three.obj")).log.find("chunk: 4d4d"), std::string::npos);
}

// What a file names outside its folder, or cannot be used, is refused with a
// logged line and never read.
TEST_F(formats_read, HostileFilesRefused) {
    zox_test::temp_dir outer;
    const std::string dir = outer.file("model");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    formats::write_textured_quad(outer.path());  // quad.mtl and quad.png one folder up
    const formats::gltf_doc doc = formats::two_node_gltf("tri.bin");
    zox_test::write_bytes(outer.file("tri.bin"), doc.bin);
    zox_test::write_bytes(dir + "/tri.bin", doc.bin);
    ASSERT_EQ(mkfifo((dir + "/fifo.bin").c_str(), 0644), 0);
    const std::string quad_obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/1 2/1 3/1\n";
    auto gltf_with = [&](const std::string& from, const std::string& to) {
        std::string j = doc.json;
        const size_t at = j.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? j : j.replace(at, from.size(), to);
    };
    struct kase {
        const char* name;
        std::string text;
        bool ok;
        const char* log;
    } cases[] = {
        {"up.obj", "mtllib ../quad.mtl\nusemtl tex\n" + quad_obj, true, "refused"},
        {"abs.obj", "mtllib " + outer.file("quad.mtl") + "\nusemtl tex\n" + quad_obj, true, "refused"},
        {"map.obj", "mtllib m.mtl\nusemtl tex\n" + quad_obj, true, "map \"../quad.png\" refused"},
        {"range.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n", false, "load_obj"},
        {"up.gltf", gltf_with("tri.bin", "../tri.bin"), false, "refused"},
        {"abs.gltf", gltf_with("tri.bin", outer.file("tri.bin")), false, "load_gltf"},
        {"fifo.gltf", gltf_with("tri.bin", "fifo.bin"), false, "load_gltf"},
        {"view.gltf", gltf_with("\"count\":3,\"type\":\"VEC3\"", "\"count\":4,\"type\":\"VEC3\""), false,
         "accessor past its buffer view"},
        {"long.gltf", gltf_with("\"byteLength\":60}", "\"byteLength\":4000000000}"), false, "load_gltf"},
        {"cycle.gltf", gltf_with("\"mesh\":0}]", "\"mesh\":0,\"children\":[0]}]"), false, "cycle"},
        {"kind.gltf",
         gltf_with("\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"",
                   "\"componentType\":5125,\"count\":3,\"type\":\"VEC3\""),
         false, "component type"},
    };
    write_text(dir + "/m.mtl", "newmtl tex\nmap_Kd ../quad.png\n");
    for (const kase& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir + "/" + c.name, c.text);
        loaded r = load(dir + "/" + c.name);
        EXPECT_EQ(r.ok, c.ok) << r.log;
        EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
        if (c.ok) {
            // Nothing from outside: no material library, or a map not loaded.
            for (const zox_material& m : r.model.materials) EXPECT_EQ(m.tex, -1);
        }
    }
    EXPECT_FALSE(load(dir + "/nothing.gltf").ok);
    // Indices past the positions (the last, 3, one past), in a buffer that holds them all.
    formats::gltf_doc quad = formats::quad_with_embedded_png("", formats::small_png());
    const std::string four = "\"count\":4,\"type\":\"VEC3\"";
    quad.json.replace(quad.json.find(four), four.size(), "\"count\":3,\"type\":\"VEC3\"");
    zox_test::write_bytes(dir + "/range.glb", formats::glb(quad));
    const loaded range = load(dir + "/range.glb");
    EXPECT_FALSE(range.ok);
    EXPECT_NE(range.log.find("face index out of range"), std::string::npos) << range.log;

    // A .glb whose BIN chunk says 8 bytes more than the file holds after its
    // header: the chunk's data would run past the end.
    std::vector<uint8_t> cut = formats::glb(formats::two_node_gltf(""));
    const size_t bin_at = 20 + (size_t(cut[12]) | size_t(cut[13]) << 8);
    cut[bin_at] = uint8_t(cut[bin_at] + 8);
    zox_test::write_bytes(dir + "/cut.glb", cut);
    const loaded glb_cut = load(dir + "/cut.glb");
    EXPECT_FALSE(glb_cut.ok);
    EXPECT_NE(glb_cut.log.find("runs past the end"), std::string::npos) << glb_cut.log;

    // An image whose buffer view runs past its buffer: the model loads
    // without that map.
    formats::gltf_doc img = formats::quad_with_embedded_png("", formats::small_png());
    const size_t view = img.json.find("\"byteLength\":", img.json.rfind("\"byteOffset\":"));
    img.json.insert(view + 13, "4000");
    zox_test::write_bytes(dir + "/image.glb", formats::glb(img));
    const loaded image = load(dir + "/image.glb");
    ASSERT_TRUE(image.ok) << image.log;
    EXPECT_EQ(image.model.materials[0].tex, -1);
    EXPECT_NE(image.log.find("image buffer view past its buffer"), std::string::npos) << image.log;
}

TEST_F(formats_read, UnusedContentReported) {
    zox_test::temp_dir dir;
    formats::gltf_doc doc = formats::two_node_gltf("tri.bin");
    std::string& j = doc.json;
    j.replace(j.find("\"TEXCOORD_0\":1"), 14, "\"TEXCOORD_0\":1,\"TEXCOORD_1\":1,\"COLOR_0\":0");
    j.insert(j.size() - 1, ",\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":1,\"znear\":0.1}}]");
    write_text(dir.file("extra.gltf"), j);
    zox_test::write_bytes(dir.file("tri.bin"), doc.bin);
    loaded r = load(dir.file("extra.gltf"));
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_EQ(r.unused, (std::vector<std::string>{"1 cameras", "1 primitives with vertex colours",
                                                  "1 primitives with a second UV set"}));
    formats::gltf_doc quad = formats::quad_with_embedded_png("", formats::small_png());
    quad.json.replace(quad.json.find("\"BLEND\""), 7, "\"MASK\"");
    quad.json.replace(quad.json.find("{\"index\":0}"), 11, "{\"index\":0,\"texCoord\":1}");
    zox_test::write_bytes(dir.file("mask.glb"), formats::glb(quad));
    loaded masked = load(dir.file("mask.glb"));
    ASSERT_TRUE(masked.ok) << masked.log;
    EXPECT_FLOAT_EQ(masked.model.materials[0].diffuse[3], 1.0f) << "a mask is drawn opaque";
    EXPECT_EQ(masked.unused, (std::vector<std::string>{"1 maps on a second UV set (drawn with the first)",
                                                       "1 materials with an alpha mask (drawn opaque)"}));
    formats::write_textured_quad(dir.path());
    EXPECT_TRUE(load(dir.file("quad.obj")).unused.empty());
}

}  // namespace
