// 3DS models as other programs write them, loaded into units and drawn: the
// texture's orientation in every image kind, one material per face group,
// smoothing groups, instances placed by keyframer nodes, see-through materials.
#include "png_io.h"
#include "unit_fixture.h"
#include "write3ds.h"

#include "support/jpeg_write.h"
#include "support/numbers.h"
#include "support/test_util.h"
#include "support/tga_file.h"
#include "textures/texture_loader.h"
#include "units/prepare_3ds.h"

#include <zox/import.h>

#include <png.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using zox_test::PI;
using zox_test::pixel_near;
using zox_test::read_pixel;
using zox_test::rgba;

namespace w = write3ds;

namespace {

const rgba RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, BLACK{0, 0, 0, 255};

// --- Pictures: top half red, bottom half blue, 8 x 8, in every kind. -------
// Rows of RGB pixels, top row first, as the picture is seen.
std::vector<uint8_t> picture_rows() {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool top = y < 4;
            rgb.insert(rgb.end(), {uint8_t(top ? 255 : 0), 0, uint8_t(top ? 0 : 255)});
        }
    return rgb;
}

// An uncompressed 24-bit TGA, its rows stored from the bottom (the usual
// origin) or from the top (descriptor bit 5).
std::vector<uint8_t> tga(bool top_first) {
    tga_file::image t;
    t.width = t.height = 8;
    t.descriptor = top_first ? 0x20 : 0;
    const std::vector<uint8_t> rows = picture_rows();
    for (int r = 0; r < 8; ++r) {
        const int y = top_first ? r : 7 - r;
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &rows[size_t(y * 8 + x) * 3];
            t.data.insert(t.data.end(), {p[2], p[1], p[0]});  // BGR
        }
    }
    return tga_file::bytes(t);
}

// A 24-bit BMP, rows bottom up, each padded to 4 bytes (24 here).
std::vector<uint8_t> bmp() {
    std::vector<uint8_t> b(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, 54 + 8 * 24);
    put32(10, 54);
    put32(14, 40);
    put32(18, 8);
    put32(22, 8);
    b[26] = 1, b[28] = 24;
    put32(34, 8 * 24);
    const std::vector<uint8_t> rows = picture_rows();
    for (int y = 7; y >= 0; --y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &rows[size_t(y * 8 + x) * 3];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
    return b;
}

bool write_jpeg(const std::string& path) {
    zox_test::write_bytes(path, zox_test::jpeg_bytes(8, 8, 3, picture_rows(), 100));
    return zox_test::file_exists(path);
}

// An RGB PNG (rows top first, as PNG stores them).
bool write_png_picture(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = 8;
    img.height = 8;
    img.format = PNG_FORMAT_RGB;
    const std::vector<uint8_t> rows = picture_rows();
    return png_image_write_to_file(&img, path.c_str(), 0, rows.data(), 0, nullptr) != 0;
}

// --- Models. ---------------------------------------------------------------
w::material colour(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    w::material m;
    m.name = name;
    m.has_ambient = m.has_diffuse = true;
    m.diffuse = {r, g, b};
    return m;
}

// The unit square [-0.5, 0.5]^2 at z = 0 facing +z, texture coordinates as
// other programs write them: v = 1 along its top edge.
w::mesh square(const std::string& object) {
    w::mesh m;
    m.object = object;
    m.positions = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    m.texcoords = {0, 0, 1, 0, 1, 1, 0, 1};
    m.faces = {0, 1, 2, 0, 2, 3};
    return m;
}

// A cube of side 1 about the origin: 8 shared corners, two faces a side, the
// sides in the order +x, -x, +y, -y, +z, -z, counter-clockwise from outside.
w::mesh cube() {
    w::mesh m;
    m.object = "cube";
    for (int i = 0; i < 8; ++i)
        m.positions.insert(m.positions.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    m.faces = {1, 3, 7, 1, 7, 5,   // +x
               0, 4, 6, 0, 6, 2,   // -x
               2, 6, 7, 2, 7, 3,   // +y
               0, 1, 5, 0, 5, 4,   // -y
               4, 5, 7, 4, 7, 6,   // +z
               0, 2, 3, 0, 3, 1};  // -z
    return m;
}

const zox_point SIDES[6] = {zox_point(1, 0, 0),  zox_point(-1, 0, 0), zox_point(0, 1, 0),
                            zox_point(0, -1, 0), zox_point(0, 0, 1),  zox_point(0, 0, -1)};

}  // namespace

class RealModels : public unit_gl_test {
protected:
    bool load(const std::string& path, int levels = 0) {
        bool ok = false;
        zox_test::capture_stdout([&] { ok = unit.load_3ds(path.c_str(), "", levels); });
        return ok;
    }
    std::string save(const std::string& name, const w::model& m) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(w::save(path, w::write_model(m)));
        return path;
    }
    unsigned draw(zox_light* light = nullptr) {
        return unit.draw(false, &eye, light, ++frame, identity, origin, false);
    }
    // The modelview matrix that turns `side` of the model toward the viewer
    // (who looks down -z), for an orthographic view of [-1, 1]^3.
    void face_toward_viewer(const zox_point& side) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (side.x != 0) glRotatef(side.x > 0 ? -90.0f : 90.0f, 0, 1, 0);
        if (side.y != 0) glRotatef(side.y > 0 ? 90.0f : -90.0f, 1, 0, 0);
        if (side.z < 0) glRotatef(180.0f, 0, 1, 0);
    }
    // The mesh of the unit drawn with material `mtl`, or null.
    const zox_mesh* mesh_with(int32_t mtl) const {
        for (const zox_mesh& m : unit.mdata->meshes)
            if (m.mtl == mtl) return &m;
        return nullptr;
    }

    zox_test::temp_dir dir;
    zox_camera eye;
    unsigned frame = 0;
};

TEST_F(RealModels, TexturesShowTheRightWayUpInEveryImageKind) {
    // The model lies in a folder of its own, beside its pictures: the working
    // folder holds none of them.
    const std::string models = dir.file("models");
    ASSERT_EQ(mkdir(models.c_str(), 0755), 0);
    struct Kind {
        const char* file;
        std::function<bool(const std::string&)> write;
    };
    const Kind kinds[] = {
        {"bottom_first.tga",
         [](const std::string& p) {
             zox_test::write_bytes(p, tga(false));
             return true;
         }},
        {"top_first.tga",
         [](const std::string& p) {
             zox_test::write_bytes(p, tga(true));
             return true;
         }},
        {"picture.png", write_png_picture},
        {"picture.jpg", write_jpeg},
        {"picture.bmp",
         [](const std::string& p) {
             zox_test::write_bytes(p, bmp());
             return true;
         }},
        // A file name of 40 characters, longer than a 3DS name record's 19.
        {"a_picture_with_a_name_of_forty_chars.tga",
         [](const std::string& p) {
             zox_test::write_bytes(p, tga(false));
             return true;
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.file);
        ASSERT_TRUE(k.write(models + "/" + k.file));
        w::model m;
        w::material mat = colour("pic", 255, 255, 255);
        mat.map = k.file;
        m.materials.push_back(mat);
        m.meshes.push_back(square("square"));
        m.meshes[0].material = "pic";
        const std::string path = models + "/" + std::string(k.file) + ".3ds";
        ASSERT_TRUE(w::save(path, w::write_model(m)));
        ASSERT_TRUE(load(path));
        zox_texture tex;
        ASSERT_TRUE(unit.get_texture(0, tex));
        ASSERT_NE(tex.tex_id, 0u) << "found beside the model";

        zox_test::reset_gl_state();
        glMatrixMode(GL_PROJECTION);
        glOrtho(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        EXPECT_EQ(draw(), 2u);
        // The square covers pixels 16 to 47: its top rows are the picture's top.
        EXPECT_TRUE(pixel_near(read_pixel(32, 42), RED, 40));
        EXPECT_TRUE(pixel_near(read_pixel(32, 21), BLUE, 40));
        unit.release();
    }
}

TEST_F(RealModels, EveryFaceIsDrawnWithItsGroupsMaterial) {
    // Six materials, one per side, except that -z's second face is in no group:
    // it takes the default material (white), not the one drawn before it.
    w::model m;
    const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    w::mesh c = cube();
    for (int s = 0; s < 6; ++s) {
        const std::string name = "side" + std::to_string(s);
        m.materials.push_back(colour(name, colours[s][0], colours[s][1], colours[s][2]));
        w::group g{name, {uint16_t(2 * s)}};
        if (s < 5) g.faces.push_back(uint16_t(2 * s + 1));
        c.groups.push_back(g);
    }
    m.meshes.push_back(c);
    const std::string path = save("cube.3ds", m);

    for (int levels : {0, 1}) {
        SCOPED_TRACE(levels);
        ASSERT_TRUE(load(path, levels));
        // One mesh per material, the default one included.
        ASSERT_EQ(unit.mdata->meshes.size(), 7u);
        ASSERT_EQ(unit.mdata->materials.size(), 7u);
        size_t faces = 0;
        for (const zox_mesh& me : unit.mdata->meshes) {
            faces += me.faces.faces.size();
            for (const zox_face& f : me.faces.faces) EXPECT_EQ(f.mtl, me.mtl);
        }
        EXPECT_EQ(faces, levels ? 48u : 12u);

        for (int s = 0; s < 6; ++s) {
            SCOPED_TRACE(s);
            zox_test::reset_gl_state();
            glMatrixMode(GL_PROJECTION);
            glOrtho(-1, 1, -1, 1, -1, 1);
            face_toward_viewer(SIDES[s]);
            glEnable(GL_DEPTH_TEST);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw();
            // A point in each quarter of the side between its two diagonals:
            // whichever diagonal parts its two triangles, two points lie in each.
            const rgba want{colours[s][0], colours[s][1], colours[s][2], 255};
            int coloured = 0, white = 0;
            for (const auto& px :
                 {std::make_pair(32, 26), std::make_pair(32, 38), std::make_pair(26, 32), std::make_pair(38, 32)}) {
                const rgba got = read_pixel(px.first, px.second);
                coloured += pixel_near(got, want, 3);
                white += pixel_near(got, rgba{255, 255, 255, 255}, 3);
            }
            // The face without a group is white.
            EXPECT_EQ(coloured, s < 5 ? 4 : 2);
            EXPECT_EQ(white, s < 5 ? 0 : 2);
        }

        // No crack between the groups: every edge that ends a material's mesh
        // is, point for point, an edge that ends another's.
        std::map<std::vector<float>, int> open_edges;
        for (const zox_mesh& me : unit.mdata->meshes) {
            std::map<std::pair<uint32_t, uint32_t>, int> uses;
            for (const zox_face& f : me.faces.faces)
                for (int k = 0; k < 3; ++k) {
                    uint32_t a = f.idx[k], b = f.idx[(k + 1) % 3];
                    if (a > b) std::swap(a, b);
                    ++uses[{a, b}];
                }
            for (const auto& e : uses) {
                if (e.second != 1) continue;
                const zox_point p = me.frames[0].vertices[e.first.first].pos,
                                q = me.frames[0].vertices[e.first.second].pos;
                std::vector<float> key = {p.x, p.y, p.z, q.x, q.y, q.z};
                if (std::lexicographical_compare(key.begin() + 3, key.end(), key.begin(), key.begin() + 3))
                    key = {q.x, q.y, q.z, p.x, p.y, p.z};
                ++open_edges[key];
            }
        }
        EXPECT_FALSE(open_edges.empty());
        for (const auto& e : open_edges) EXPECT_EQ(e.second, 2) << "an edge on one side only";
        unit.release();
    }
}

TEST_F(RealModels, SmoothingGroupsPartTheNormals) {
    // Under a light from the front right top, each side of a cube with a
    // smoothing group per side is one colour; with one group for all it is
    // shaded like a ball, and so it is without any smoothing chunk.
    struct Case {
        const char* what;
        std::vector<uint32_t> masks;
        bool flat;
    };
    std::vector<uint32_t> per_side, one_group(12, 1), zero(12, 0);
    for (int f = 0; f < 12; ++f) per_side.push_back(1u << (f / 2));
    const Case cases[] = {
        {"a group per side", per_side, true},
        {"mask 0: flat faces", zero, true},
        {"one group", one_group, false},
        {"no smoothing chunk", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w::model m;
        m.materials.push_back(colour("grey", 200, 200, 200));
        w::mesh me = cube();
        me.material = "grey";
        me.smoothing = c.masks;
        m.meshes.push_back(me);
        ASSERT_TRUE(load(save("cube.3ds", m)));

        // Normals: the face's own where it is flat; where the whole cube
        // smooths, the sum of the unit normals of the faces at the corner.
        for (const zox_mesh& mesh : unit.mdata->meshes)
            for (const zox_face& f : mesh.faces.faces)
                for (uint32_t k : f.idx) {
                    const zox_vertex& x = mesh.frames[0].vertices[k];
                    zox_point want = f.normal;
                    if (!c.flat) {
                        want = zox_point();
                        for (const zox_face& g : mesh.faces.faces)
                            for (uint32_t j : g.idx)
                                if (mesh.frames[0].vertices[j].pos == x.pos) want += g.normal;
                        want = want * (1.0f / want.len());
                    }
                    EXPECT_LT((x.normal - want).len(), 1e-5f);
                }

        zox_test::reset_gl_state();
        glMatrixMode(GL_PROJECTION);
        glOrtho(-1, 1, -1, 1, -1, 1);
        face_toward_viewer(SIDES[4]);
        const float white[4] = {1, 1, 1, 1}, dir[4] = {1, 2, 3, 0};
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        zox_light main_light;
        draw(&main_light);
        // Two points of the +z side, in its two triangles; lit, flat or not.
        const rgba a = read_pixel(20, 44), b = read_pixel(44, 20);
        EXPECT_GT(a.r + b.r, 60);
        if (c.flat)
            EXPECT_TRUE(pixel_near(a, b, 1));
        else
            EXPECT_FALSE(pixel_near(a, b, 8));
        unit.release();
    }
}

TEST_F(RealModels, SmoothingAveragesTheFacesThatShareABitWithTheCorner) {
    // Three faces about the origin, tilted differently, with masks 1, 3 and 2:
    // the middle one shares a bit with both others, the outer ones only with
    // it. At the shared corner face A averages A and B, B all three, C B and C.
    w::model m;
    w::mesh fan;
    fan.object = "fan";
    fan.positions = {0, 0, 0, 1, 0, 0.2f, 0.5f, 1, 0.5f, -0.5f, 1, 0, -1, 0, 0.3f};
    fan.faces = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    fan.smoothing = {1, 3, 2};
    m.meshes.push_back(fan);
    ASSERT_TRUE(load(save("fan.3ds", m)));
    ASSERT_EQ(unit.mdata->meshes.size(), 1u);
    const zox_mesh& mesh = unit.mdata->meshes[0];
    const auto& v = mesh.frames[0].vertices;
    const zox_point p[5] = {zox_point(0, 0, 0), zox_point(1, 0, 0.2f), zox_point(0.5f, 1, 0.5f), zox_point(-0.5f, 1, 0),
                            zox_point(-1, 0, 0.3f)};
    auto unit_normal = [&](int a, int b, int c) {
        zox_point n = (p[b] - p[a]).cross(p[c] - p[a]);
        return n * (1.0f / n.len());
    };
    const zox_point na = unit_normal(0, 1, 2), nb = unit_normal(0, 2, 3), nc = unit_normal(0, 3, 4);
    auto dir = [](zox_point s) { return s * (1.0f / s.len()); };
    const zox_point want[3] = {dir(na + nb), dir(na + nb + nc), dir(nb + nc)};
    for (int f = 0; f < 3; ++f) {
        const zox_face& face = mesh.faces.faces[size_t(f)];
        // Corner 0 of every face is the shared one.
        EXPECT_LT((v[face.idx[0]].pos - p[0]).len(), 1e-6f);
        EXPECT_LT((v[face.idx[0]].normal - want[f]).len(), 1e-5f) << "face " << f;
    }

    // A border between two materials does not part the normals: without
    // smoothing groups the shared corner sums both faces, as before the split.
    w::model two;
    two.materials = {colour("a", 255, 0, 0), colour("b", 0, 255, 0)};
    w::mesh fold;
    fold.object = "fold";
    fold.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1};
    fold.faces = {0, 1, 2, 0, 3, 1};
    fold.groups = {{"a", {0}}, {"b", {1}}};
    two.meshes.push_back(fold);
    ASSERT_TRUE(load(save("fold.3ds", two)));
    ASSERT_EQ(unit.mdata->meshes.size(), 2u);
    const zox_point fold_normal = dir(zox_point(0, 0, 1) + zox_point(0, -1, 0));
    for (const zox_mesh& me : unit.mdata->meshes)
        for (const zox_vertex& x : me.frames[0].vertices)
            if (x.pos.y == 0 && x.pos.z == 0) {
                EXPECT_LT((x.normal - fold_normal).len(), 1e-5f);
            }
}

TEST_F(RealModels, SplitVerticesKeepTheirTextureCoordinatesAndTangentSpace) {
    // A split copy of a vertex must end with the texture coordinates and the
    // whole basis (normal, tangent, binormal) of a mesh that never needed
    // splitting: a cube of 36 vertices, no two faces sharing one, for a group
    // per side (flat sides), and the cube of 8 shared corners in one material
    // for a material per side (a material border does not part the basis).
    // The texture mapping is affine on each side, so its two triangles have
    // one tangent direction.
    const w::mesh shared = cube();
    auto textured = [](w::mesh m) {
        for (size_t i = 0; i < m.positions.size(); i += 3) {
            const float x = m.positions[i], y = m.positions[i + 1], z = m.positions[i + 2];
            m.texcoords.insert(m.texcoords.end(), {x + 0.3f * y + 0.5f, y + 0.7f * z + 0.5f});
        }
        return m;
    };
    w::mesh unshared = shared;
    unshared.positions.clear();
    unshared.faces.clear();
    for (uint16_t k : shared.faces) {
        unshared.faces.push_back(uint16_t(unshared.positions.size() / 3));
        unshared.positions.insert(unshared.positions.end(), shared.positions.begin() + 3 * k,
                                  shared.positions.begin() + 3 * k + 3);
    }
    w::mesh per_side = textured(shared), by_material = textured(shared), one_material = textured(shared);
    w::model grouped, materials, plain, flat;
    for (int f = 0; f < 12; ++f) per_side.smoothing.push_back(1u << (f / 2));
    for (int s = 0; s < 6; ++s) {
        const std::string name = "side" + std::to_string(s);
        materials.materials.push_back(colour(name, 200, 200, 200));
        by_material.groups.push_back({name, {uint16_t(2 * s), uint16_t(2 * s + 1)}});
    }
    grouped.meshes = {per_side};
    flat.meshes = {textured(unshared)};
    materials.meshes = {by_material};
    plain.materials = {colour("grey", 200, 200, 200)};
    one_material.material = "grey";
    plain.meshes = {one_material};

    // Every face corner's vertex, by the face's corner positions and the corner.
    using corner_key = std::vector<float>;
    auto corners = [&](const std::string& path) {
        std::map<corner_key, zox_vertex> out;
        EXPECT_TRUE(load(path));
        for (const zox_mesh& me : unit.mdata->meshes)
            for (const zox_face& f : me.faces.faces)
                for (int c = 0; c < 3; ++c) {
                    corner_key key = {float(c)};
                    for (uint32_t k : f.idx) {
                        const zox_point& p = me.frames[0].vertices[k].pos;
                        key.insert(key.end(), {p.x, p.y, p.z});
                    }
                    out[key] = me.frames[0].vertices[f.idx[c]];
                }
        unit.release();
        return out;
    };
    const std::pair<w::model*, w::model*> cases[] = {{&grouped, &flat}, {&materials, &plain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first == &grouped ? "a group per side" : "a material per side");
        const auto split = corners(save("split.3ds", *c.first)), whole = corners(save("whole.3ds", *c.second));
        ASSERT_EQ(split.size(), 36u);
        ASSERT_EQ(whole.size(), 36u);
        for (const auto& [key, x] : split) {
            const auto found = whole.find(key);
            ASSERT_NE(found, whole.end());
            const zox_vertex& y = found->second;
            EXPECT_EQ(x.u, y.u);
            EXPECT_EQ(x.v, y.v);
            EXPECT_GT(x.tangent.len(), 0.99f);
            EXPECT_LT((x.normal - y.normal).len(), 1e-5f);
            EXPECT_LT((x.tangent - y.tangent).len(), 1e-5f);
            EXPECT_LT((x.binormal - y.binormal).len(), 1e-5f);
        }
    }
}

TEST_F(RealModels, KeyframerNodesPlaceEachObjectAndItsInstances) {
    // A square drawn by two nodes, at x = -0.6 and x = +0.6 (half size): it is
    // drawn twice, and not where it is stored.
    w::model m;
    m.materials.push_back(colour("red", 255, 0, 0));
    w::mesh sq = square("square");
    sq.material = "red";
    m.meshes.push_back(sq);
    for (float x : {-0.6f, 0.6f}) {
        w::node n;
        n.name = "square";
        n.instance = x < 0 ? "left" : "right";
        n.position[0] = x;
        n.scale[0] = n.scale[1] = n.scale[2] = 0.5f;
        m.nodes.push_back(n);
    }
    ASSERT_TRUE(load(save("two.3ds", m)));
    ASSERT_EQ(unit.mdata->meshes.size(), 2u);
    EXPECT_EQ(draw(), 4u);
    EXPECT_TRUE(pixel_near(read_pixel(13, 32), RED, 3));
    EXPECT_TRUE(pixel_near(read_pixel(51, 32), RED, 3));
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), BLACK, 3));

    // The whole chain by hand: parent at (10, 0, 0); the node turns the object
    // by 90 degrees in the file's (clockwise) sense about z, scales it by 2 and
    // moves it to (0, 3, 0), about a pivot at (1, 0, 0) in the object's frame,
    // whose origin the mesh records at (5, 0, 0).
    w::model chain;
    w::mesh line;
    line.object = "line";
    line.positions = {6, 0, 0, 7, 0, 0, 6, 1, 0};
    line.faces = {0, 1, 2};
    line.has_frame = true;
    line.frame[9] = 5;
    chain.meshes.push_back(line);
    w::node parent;
    parent.kind = w::CAMERA_NODE;  // any kind of node can carry children
    parent.name = "cam";
    parent.id = 0;
    parent.position[0] = 10;
    w::node child;
    child.name = "line";
    child.id = 1;
    child.parent = 0;
    child.pivot[0] = 1;
    child.position[1] = 3;
    child.angle = PI / 2;
    child.axis[2] = 1;
    child.scale[0] = child.scale[1] = child.scale[2] = 2;
    chain.nodes = {parent, child};
    ASSERT_TRUE(load(save("chain.3ds", chain)));
    ASSERT_EQ(unit.mdata->meshes.size(), 1u);
    const auto& v = unit.mdata->meshes[0].frames[0].vertices;
    const zox_point want[3] = {zox_point(10, 3, 0), zox_point(10, 1, 0), zox_point(12, 3, 0)};
    for (int k = 0; k < 3; ++k) EXPECT_LT((v[size_t(k)].pos - want[k]).len(), 1e-5f) << k;
    // A quarter turn keeps the face's front: its normal stays +z.
    EXPECT_GT(unit.mdata->meshes[0].faces.faces[0].normal.z, 0.99f);

    // A mirroring node turns the faces round, so their fronts stay outside;
    // an object no node names stays where it is stored.
    w::model mirrored;
    mirrored.meshes = {square("square"), square("other")};
    w::node flip;
    flip.name = "square";
    flip.scale[0] = -1;
    mirrored.nodes = {flip};
    ASSERT_TRUE(load(save("mirrored.3ds", mirrored)));
    ASSERT_EQ(unit.mdata->meshes.size(), 2u);
    const zox_mesh& a = unit.mdata->meshes[0];
    EXPECT_EQ(a.frames[0].vertices[1].pos, zox_point(-0.5f, -0.5f, 0));
    for (const zox_face& f : a.faces.faces) EXPECT_GT(f.normal.z, 0.99f);
    EXPECT_EQ(unit.mdata->meshes[1].frames[0].vertices[1].pos, zox_point(0.5f, -0.5f, 0));
}

TEST_F(RealModels, SeeThroughMaterialsAreBlendedOverTheOpaqueOnes) {
    // Half-transparent red in front, first in the file, half-transparent green
    // in the middle, and opaque blue at the back: the opaque mesh is drawn
    // first, then the see-through ones over it in file order, writing no depth,
    // so the green one behind the red is blended in too.
    w::model m;
    w::material red = colour("red", 255, 0, 0), green = colour("green", 0, 255, 0);
    red.transparency = green.transparency = 50;
    m.materials = {red, green, colour("blue", 0, 0, 255)};
    w::mesh front = square("front"), middle = square("middle"), back = square("back");
    front.material = "red";
    middle.material = "green";
    back.material = "blue";
    for (size_t i = 2; i < front.positions.size(); i += 3) {
        front.positions[i] = 0.5f;  // nearer the viewer, who looks down -z
        back.positions[i] = -0.5f;
    }
    m.meshes = {front, middle, back};
    ASSERT_TRUE(load(save("glass.3ds", m)));
    EXPECT_FLOAT_EQ(unit.mdata->materials[0].diffuse[3], 0.5f);
    EXPECT_FLOAT_EQ(unit.mdata->materials[2].diffuse[3], 1.0f);  // no transparency chunk: opaque

    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(draw(), 6u);
    // Blue, half red over it, half green over that; alpha blends as well.
    EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{64, 128, 64, 159}, 3));
    // Depth writes are on again for whatever the application draws next.
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_TRUE);
    EXPECT_EQ(zox_test::gl_error(), GLenum(GL_NO_ERROR));
}

namespace {

// The file with every smoothing-group chunk (0x4150) renamed to an id no
// reader knows, so that its meshes have none.
void drop_smoothing(std::vector<uint8_t>& b, size_t at, size_t end) {
    while (at + 6 <= end) {
        const uint16_t id = uint16_t(b[at] | b[at + 1] << 8);
        const uint32_t len = uint32_t(b[at + 2]) | uint32_t(b[at + 3]) << 8 | uint32_t(b[at + 4]) << 16 |
                             uint32_t(b[at + 5]) << 24;
        if (len < 6 || len > end - at) return;
        size_t body = at + 6;
        if (id == 0x4000)
            while (body < at + len && b[body++] != 0) {}
        if (id == 0x4120) body += 2 + 8 * size_t(b[body] | b[body + 1] << 8);
        if (id == 0x4150) b[at] = 0x52;
        if (id == 0x4D4D || id == 0x3D3D || id == 0x4000 || id == 0x4100 || id == 0x4120)
            drop_smoothing(b, body, at + len);
        at += len;
    }
}

}  // namespace

TEST_F(RealModels, ARoomWhoseFacesShareOneGroupIsShadedAsWithoutGroups) {
    ZOX_REQUIRE_SHARED_DATA();
    const std::string room = zox_test::shared_data_dir() + "/3ds-more/room.3ds";
    std::vector<uint8_t> bytes = zox_test::read_bytes(room);
    drop_smoothing(bytes, 0, bytes.size());
    const std::string plain = dir.file("room_without_groups.3ds");
    zox_test::write_bytes(plain, bytes);

    // The normal at every face corner, in face order.
    auto corner_normals = [&](const std::string& path, bool* smooth_somewhere) {
        std::vector<zox_point> out;
        EXPECT_TRUE(load(path));
        for (const zox_mesh& m : unit.mdata->meshes)
            for (const zox_face& f : m.faces.faces)
                for (uint32_t k : f.idx) {
                    out.push_back(m.frames[0].vertices[k].normal);
                    if ((out.back() - f.normal).len() > 1e-3f) *smooth_somewhere = true;
                }
        return out;
    };
    bool smooth = false, smooth_plain = false;
    const std::vector<zox_point> grouped = corner_normals(room, &smooth);
    EXPECT_TRUE(unit.mdata->meshes[0].smoothing_groups);
    const std::vector<zox_point> ungrouped = corner_normals(plain, &smooth_plain);
    EXPECT_FALSE(unit.mdata->meshes[0].smoothing_groups);
    ASSERT_EQ(grouped.size(), ungrouped.size());
    ASSERT_FALSE(grouped.empty());
    EXPECT_TRUE(smooth);
    for (size_t i = 0; i < grouped.size(); ++i) EXPECT_LT((grouped[i] - ungrouped[i]).len(), 1e-5f) << i;
}

TEST_F(RealModels, InstancesStopAtTheirFaceBudget) {
    // One object of two faces named by five nodes, with room for two copies:
    // the first node places the mesh itself, the next two add copies, the
    // last two are left out and said so.
    w::model m;
    m.meshes.push_back(square("square"));
    for (int i = 0; i < 5; ++i) {
        w::node n;
        n.name = "square";
        n.position[0] = float(i);
        m.nodes.push_back(n);
    }
    zox_mdata model;
    zox_test::capture_stdout([&] { ASSERT_TRUE(load_3ds(save("five.3ds", m).c_str(), "", &model)); });
    zox_test::log_capture log(zox_logger::logger);
    EXPECT_EQ(zox_units::place_by_nodes(model, 5), 3u);
    ASSERT_EQ(model.meshes.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(model.meshes[size_t(i)].frames[0].vertices[0].pos.x, float(i) - 0.5f);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"load_3ds(): 2 instances past the budget of 5 faces are not drawn"});
}

TEST_F(RealModels, AVertexWhereManyMasksMeetSmoothsEachFaceWithItsOwnMask) {
    // A fan of 200 faces about one vertex, each with a mask of its own, all
    // sharing bit 0 (more masks than a vertex is worth the square of): every
    // face there smooths only with its own mask's faces, here itself, so each
    // stays flat at that vertex.
    w::model m;
    w::mesh fan;
    fan.object = "fan";
    fan.positions = {0, 0, 0};
    const int n = 200;
    for (int i = 0; i <= n; ++i) {
        const float a = float(i) / n * 3.0f;
        fan.positions.insert(fan.positions.end(), {std::cos(a), std::sin(a), 0.3f * float(i % 3)});
    }
    for (int i = 0; i < n; ++i) {
        fan.faces.insert(fan.faces.end(), {0, uint16_t(i + 1), uint16_t(i + 2)});
        fan.smoothing.push_back(1u | (uint32_t(i) + 1) << 1);
    }
    m.meshes.push_back(fan);
    ASSERT_TRUE(load(save("fan.3ds", m)));
    const zox_mesh& me = unit.mdata->meshes[0];
    for (const zox_face& f : me.faces.faces)
        EXPECT_LT((me.frames[0].vertices[f.idx[0]].normal - f.normal).len(), 1e-5f);
}

// A bump map as 3DS files hold it is a height map: a grey picture, here flat
// but for a raised square in its middle. Drawn lit from straight above, the flat
// part shows the full diffuse colour (read as a normal map, grey would be lit
// nearly black), and the raised square's edges lean away and darken. The amount
// written in the file sets the strength.
TEST_F(RealModels, HeightMapBumpMapsAreLitAsTheirHeights) {
    tga_file::image white, heights;
    white.width = white.height = heights.width = heights.height = 16;
    for (int i = 0; i < 16 * 16; ++i) white.data.insert(white.data.end(), {255, 255, 255});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t g = x >= 4 && x < 12 && y >= 4 && y < 12 ? 200 : 60;
            heights.data.insert(heights.data.end(), {g, g, g});
        }
    zox_test::write_bytes(dir.file("white.tga"), tga_file::bytes(white));
    zox_test::write_bytes(dir.file("heights.tga"), tga_file::bytes(heights));

    zox_light light;
    for (int k = 0; k < 3; ++k) light.diffuse[k] = 1;
    light.pos = zox_point(0, 0, 100);
    eye.origin = zox_point(0, 0, 100);
    // A map without its percentage is at full strength.
    int edge_at_amount[3];
    const int amounts[3] = {50, 200, 0};
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a < 2 ? "amount " + std::to_string(amounts[a]) : std::string("no amount"));
        w::model m;
        w::material mat = colour("bumpy", 255, 255, 255);
        mat.map = "white.tga";
        mat.bump_map = "heights.tga";
        mat.bump_amount = amounts[a];
        mat.bump_amount_written = a < 2;
        mat.float_values = a == 1;  // the amount as a float chunk: 2.0 is 200%
        m.materials = {mat};
        m.meshes = {square("q")};
        m.meshes[0].material = "bumpy";
        ASSERT_TRUE(load(save("bumpy" + std::to_string(a) + ".3ds", m)));
        const texture_cache_entry* e = find_cached_texture(
            "heights.tga", texture_dirs_context(model_texture_dirs(dir.file("x").c_str(), "")), texture_use::bump);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->from_heights);
        EXPECT_EQ(e->bump_amount, a < 2 ? float(amounts[a]) : 100.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        draw(&light);
        // The square covers pixels 16 to 47, 2 pixels a texel: the flat corner
        // and the raised middle face the light, the raised square's left edge
        // (texel column 4 and its left neighbour) leans.
        EXPECT_TRUE(pixel_near(read_pixel(18, 18), rgba{255, 255, 255, 255}, 3));
        EXPECT_TRUE(pixel_near(read_pixel(32, 32), rgba{255, 255, 255, 255}, 3));
        edge_at_amount[a] = read_pixel(16 + 2 * 4, 32).r;
        EXPECT_LT(edge_at_amount[a], 240);
    }
    EXPECT_LT(edge_at_amount[1], edge_at_amount[0] - 20) << "a stronger amount leans further";
    EXPECT_LT(edge_at_amount[2], edge_at_amount[0] - 5) << "full strength leans further than half";
    EXPECT_GT(edge_at_amount[2], edge_at_amount[1] + 5) << "and less than twice";
}
