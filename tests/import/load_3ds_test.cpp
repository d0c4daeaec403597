// The 3DS reader on fixtures written in code: every chunk kind it understands,
// the ones it skips, and every way a file can be malformed or cut short.
#include <zox/import.h>

#include "import/mdata_log.h"
#include "support/test_util.h"
#include "write3ds.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace w = write3ds;

namespace {

// Feeds load_3ds() with small 3DS files built in code and checks the return value, the model and
// the exact log lines. The helpers nest chunks through a write3ds::chunk_writer, whose take()
// yields the bytes of the file; load() puts them in a temporary file and load_path() runs the
// reader on it with its log captured, handing back the outcome as a `loaded`. Expected trace lines
// come from the headers the writer recorded. Faulty files are made by writing wrong counts or
// lengths, by patching a length into finished bytes, or by cutting the bytes off. Each call of
// load() starts from a fresh model, so the tests share no state.
struct loaded {
    bool ok = false;
    // Filled in even when ok is false: several tests check what a failed load leaves behind.
    zox_mdata model;
    std::vector<std::string> log;
    // Serves as the text of a failed ASSERT. The empty case is handled because back() on an empty
    // vector is undefined.
    std::string last() const { return log.empty() ? std::string() : log.back(); }
    // The lines that are not chunk trace lines.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // The prefix "chunk: " is seven characters long, and a shorter line compares unequal and
        // is kept. The prefix has to stay in step with the format in trace_line(), or trace lines
        // would turn up among the messages.
        for (const std::string& l : log)
            if (l.compare(0, 7, "chunk: ") != 0) out.push_back(l);
        return out;
    }
};

loaded load_path(const std::string& path) {
    loaded r;
    // The capture has to exist before the load starts, and its lines are copied into the result
    // before it goes out of scope.
    zox_test::log_capture log(mdata_logger);
    zox_test::capture_stdout([&] { r.ok = load_3ds(path.c_str(), "", &r.model); });
    r.log = log.lines();
    return r;
}

// The temporary directory lives until this function returns, by which time load_path() has
// finished with the file. The result holds the model and the log, so tests can go on using it
// after the directory object is gone.
loaded load(const std::vector<uint8_t>& bytes) {
    zox_test::temp_dir dir;
    const std::string path = dir.file("model.3ds");
    zox_test::write_bytes(path, bytes);
    return load_path(path);
}

// Builds the line expected for one chunk header: id 0x4D4D with length 6 gives "chunk: 4d4d,
// len=6". The length goes through int, so 0x80000000 comes out as -2147483648. The longest
// possible line has 28 characters, well inside the buffer.
std::string trace_line(uint16_t id, uint32_t length) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "chunk: %04x, len=%d", id, int(length));
    return buf;
}

// Assumes that the reader traces every chunk in the writer's list. That does not hold for a file
// with chunks nested inside skipped ones, and SkipsOtherChunksAtEveryLevel therefore filters the
// headers itself.
std::vector<std::string> trace_of(const w::chunk_writer& wr) {
    std::vector<std::string> out;
    for (const w::chunk_writer::header& h : wr.headers()) out.push_back(trace_line(h.id, h.length));
    return out;
}

// MAIN { MODEL { body } }
std::vector<uint8_t> in_model(const std::function<void(w::chunk_writer&)>& body) {
    w::chunk_writer wr;
    wr.begin(w::MAIN);
    wr.begin(w::MODEL);
    // The body runs between begin and end, so the lengths of MODEL and MAIN cover what it writes.
    // It must close each chunk it opens, since the two calls of end() below are meant for MODEL
    // and MAIN.
    body(wr);
    wr.end();
    wr.end();
    return wr.take();
}

// OBJECT { "obj", TRIMESH { body } }
void object(w::chunk_writer& wr, const std::function<void(w::chunk_writer&)>& body) {
    wr.begin(w::OBJECT);
    // The name comes first in the body of an OBJECT, ahead of its sub-chunks, and a reader has to
    // get past it to find the next header.
    wr.str("obj");
    wr.begin(w::TRIMESH);
    body(wr);
    wr.end();
    wr.end();
}

// Writes a 16-bit count and three floats per point. Three points make a body of 2 + 36 bytes and a
// chunk of 44 with its header; an empty list makes a chunk of 8. The count is cut to 16 bits, so a
// list must stay within 65535 points.
void vertices(w::chunk_writer& wr, std::initializer_list<zox_point> points) {
    wr.begin(w::VERTICES);
    wr.u16(uint16_t(points.size()));
    for (const zox_point& p : points) {
        wr.f32(p.x);
        wr.f32(p.y);
        wr.f32(p.z);
    }
    wr.end();
}

// Two floats per pair after the count. The number of pairs is not tied to any vertex list, which
// lets a test write more or fewer than the mesh has vertices.
void texcoords(w::chunk_writer& wr, std::initializer_list<std::pair<float, float>> uv) {
    wr.begin(w::TEXCOORDS);
    wr.u16(uint16_t(uv.size()));
    for (const auto& t : uv) {
        wr.f32(t.first);
        wr.f32(t.second);
    }
    wr.end();
}

// Writes the face list and then lets `sub` add chunks such as groups and smoothing masks inside
// the same FACES chunk. Those must follow the list directly, because a reader finds the first
// sub-chunk by stepping over the count and 8 bytes per face.
void faces(w::chunk_writer& wr, std::initializer_list<std::array<uint16_t, 3>> fs,
           const std::function<void(w::chunk_writer&)>& sub = nullptr) {
    wr.begin(w::FACES);
    wr.u16(uint16_t(fs.size()));
    for (const auto& f : fs) {
        wr.u16(f[0]);
        wr.u16(f[1]);
        wr.u16(f[2]);
        // A face takes four 16-bit words in the file; the fourth is not a vertex index.
        wr.u16(0);
    }
    // Calling an empty std::function throws, so a face list without sub-chunks has to be caught
    // here.
    if (sub) sub(wr);
    wr.end();
}

// Claims faces 0 to nfaces - 1 for the named material. With the default it claims face 0, which is
// enough for the meshes of one triangle.
void group(w::chunk_writer& wr, const std::string& name, uint16_t nfaces = 1) {
    wr.begin(w::FACE_MATERIAL);
    wr.str(name);
    wr.u16(nfaces);
    for (uint16_t i = 0; i < nfaces; ++i) wr.u16(i);
    wr.end();
}

// A colour or percentage sub-chunk of a form the reader does not know.
void unknown_value(w::chunk_writer& wr) {
    // The chunk is well formed, 6 + 4 = 10 bytes, so the reader can step over it and only its id
    // is strange.
    wr.begin(0x0032);
    wr.f32(1);
    wr.end();
}

// Sets nothing but the name. The other fields keep the defaults of w::material, with which no
// colour or percentage chunk is written.
void named_material(w::chunk_writer& wr, const std::string& name) {
    w::material m;
    m.name = name;
    w::write_material(wr, m);
}

// One triangle, optionally in a material group.
void triangle(w::chunk_writer& wr, const std::string& mtl = "") {
    object(wr, [&](w::chunk_writer& c) {
        vertices(c, {zox_point(0, 0, 0), zox_point(1, 0, 0), zox_point(0, 1, 0)});
        faces(c, {{0, 1, 2}}, [&](w::chunk_writer& s) {
            // Without a name no group is written, and the mesh should then end up with material
            // -1.
            if (!mtl.empty()) group(s, mtl);
        });
    });
}

::testing::AssertionResult invariants(const zox_mdata& m) {
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        const zox_mesh& me = m.meshes[i];
        // Face indices are checked against the first vertex set. A mesh without any set gives 0
        // here, so even index 0 counts as out of range.
        const size_t n = me.frames.empty() ? 0 : me.frames[0].vertices.size();
        for (const zox_face& f : me.faces.faces)
            for (uint32_t k : f.idx)
                if (k >= n) return ::testing::AssertionFailure() << "mesh " << i << ": face index " << k << " of " << n;
        // -1 means no material. The size is cast to a signed type because a comparison with size_t
        // would turn -1 into a huge number and reject it.
        if (me.mtl < -1 || me.mtl >= int32_t(m.materials.size()))
            return ::testing::AssertionFailure() << "mesh " << i << ": mtl " << me.mtl;
    }
    // Texture indices follow the same rule as materials: -1 for none, otherwise a place in the
    // model's texture list.
    for (const zox_material& mt : m.materials)
        for (int32_t t : {mt.tex, mt.bump_tex})
            if (t < -1 || t >= int32_t(m.textures.size())) return ::testing::AssertionFailure() << "texture " << t;
    return ::testing::AssertionSuccess();
}

// Overwrites four bytes, lowest first: 11 becomes 0B 00 00 00. The vector must already hold at + 4
// bytes. In a chunk the length starts 2 bytes after the id, hence the offsets the callers pass.
void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

// One file with two materials and two meshes that between them differ in each optional part: the
// first mesh has texture coordinates and the second has none, while "brick" has colours,
// percentages and maps and "plain" has just a name.
TEST(Load3ds, ReadsEveryUnderstoodChunk) {
    w::chunk_writer wr;
    wr.begin(w::MAIN);
    wr.begin(w::VERSION);
    wr.u32(3);
    wr.end();
    wr.begin(w::MODEL);
    w::material brick;
    brick.name = "brick";
    brick.has_ambient = brick.has_diffuse = brick.has_specular = true;
    brick.ambient = {10, 20, 30};
    brick.diffuse = {255, 128, 0};
    brick.specular = {1, 2, 3};
    brick.shininess = 50;       // exponent 2^(50/10)
    brick.shin_strength = 300;  // the specular colour times 3
    brick.transparency = 25;    // alpha 1 - 25/100
    brick.map = "no_such_brick.tga";
    brick.bump_map = "no_such_bump.tga";
    w::write_material(wr, brick);
    named_material(wr, "plain");
    w::mesh a;
    a.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f};
    a.texcoords = {0, 0, 1, 0, 1, 1, 0.25f, 0.75f};
    // Two triangles over four vertices. The second, 0 2 3, uses the last vertex, whose position
    // and coordinates are checked below.
    a.faces = {0, 1, 2, 0, 2, 3};
    a.material = "plain";
    w::write_object(wr, a);
    w::mesh b;
    b.positions = {-1, -2, -3, 4, 5, 6, 7, 8, 9};
    b.faces = {2, 1, 0};
    b.material = "brick";
    w::write_object(wr, b);
    wr.end();
    wr.end();
    // Taken while the writer still holds its headers, before take() hands over the bytes.
    const std::vector<std::string> want_trace = trace_of(wr);
    const loaded r = load(wr.take());

    ASSERT_TRUE(r.ok) << r.last();
    EXPECT_EQ(r.log, want_trace);  // every header traced, nothing else logged
    const zox_mdata& m = r.model;
    ASSERT_EQ(m.meshes.size(), 2u);
    ASSERT_EQ(m.materials.size(), 2u);
    ASSERT_EQ(m.textures.size(), 2u);

    const zox_mesh& ma = m.meshes[0];
    ASSERT_EQ(ma.frames.size(), 1u);
    const std::vector<zox_vertex>& va = ma.frames[0].vertices;
    ASSERT_EQ(va.size(), 4u);
    EXPECT_EQ(va[3].pos, zox_point(0, 1, 0.5f));
    EXPECT_EQ(va[3].u, 0.25f);
    EXPECT_EQ(va[3].v, 0.75f);  // as stored: 0 at the picture's bottom row
    EXPECT_EQ(va[1].v, 0.0f);
    EXPECT_EQ(va[2].normal, zox_point());
    EXPECT_EQ(va[2].ts_stamp, 0u);
    ASSERT_EQ(ma.faces.faces.size(), 2u);
    EXPECT_EQ(ma.faces.faces[1].idx[0], 0u);
    EXPECT_EQ(ma.faces.faces[1].idx[1], 2u);
    EXPECT_EQ(ma.faces.faces[1].idx[2], 3u);
    EXPECT_EQ(ma.faces.faces[1].stamp, 0u);
    EXPECT_EQ(ma.faces.faces[1].mesh, nullptr);
    // The face carries the index of its own group's material. "plain" is the second material in
    // the file, so the index is 1.
    EXPECT_EQ(ma.faces.faces[1].mtl, 1);
    EXPECT_EQ(ma.faces.faces[1].smoothing, 0u);
    EXPECT_FALSE(ma.smoothing_groups);
    EXPECT_EQ(ma.name, "obj");
    EXPECT_EQ(ma.local_frame[0], zox_point(1, 0, 0));
    EXPECT_EQ(ma.local_frame[3], zox_point(0, 0, 0));
    EXPECT_EQ(ma.mtl, 1);
    EXPECT_EQ(ma.dbuf.indices, nullptr);
    EXPECT_EQ(ma.dbuf.count, 0u);
    EXPECT_EQ(ma.unit, nullptr);

    const zox_mesh& mb = m.meshes[1];
    EXPECT_EQ(mb.frames[0].vertices[0].pos, zox_point(-1, -2, -3));
    EXPECT_EQ(mb.frames[0].vertices[0].u, 0.0f);  // no texture coordinates: all zero
    EXPECT_EQ(mb.frames[0].vertices[0].v, 0.0f);
    EXPECT_EQ(mb.faces.faces[0].idx[0], 2u);
    // Materials are numbered in file order, and "brick" was written first although the second mesh
    // uses it.
    EXPECT_EQ(mb.mtl, 0);

    const zox_material& mt = m.materials[0];
    // Scale from a colour byte to a float, about 1/255. The exact comparisons work because the
    // expected value is the same float product; 255 * k need not be exactly 1, so that one is also
    // compared with a tolerance.
    const float k = 0.003921569f;
    EXPECT_EQ(mt.ambient[0], 10 * k);
    EXPECT_EQ(mt.ambient[2], 30 * k);
    EXPECT_EQ(mt.diffuse[0], 255 * k);
    EXPECT_NEAR(mt.diffuse[0], 1.0f, 1e-6f);
    EXPECT_NEAR(mt.diffuse[1], 0.50196f, 1e-5f);
    EXPECT_EQ(mt.diffuse[2], 0.0f);
    // The byte 2 is scaled to a float and multiplied by the strength of 300 percent, and the
    // result is above what the byte alone gives.
    EXPECT_FLOAT_EQ(mt.specular[1], 2 * k * 3);
    EXPECT_EQ(mt.ambient[3], 0.0f);  // alphas stay 0 but the diffuse one
    EXPECT_EQ(mt.specular[3], 0.0f);
    EXPECT_FLOAT_EQ(mt.diffuse[3], 0.75f);
    for (float e : mt.emission) EXPECT_EQ(e, 0.0f);
    EXPECT_FLOAT_EQ(mt.shininess, 32.0f);
    // Indices into m.textures. The colour map comes before the bump map, giving 0 and 1, and both
    // entries exist although neither picture can be found.
    EXPECT_EQ(mt.tex, 0);
    EXPECT_EQ(mt.bump_tex, 1);
    // The loader leaves the three list fields at the all-ones value, so code that uses them cannot
    // test for 0 to see whether they were set.
    EXPECT_EQ(mt.list, uint32_t(-1));
    EXPECT_EQ(mt.bump_list, uint32_t(-1));
    EXPECT_EQ(mt.ambient_list, uint32_t(-1));
    EXPECT_EQ(m.textures[0].tex_id, 0u);  // no such file: the entry is kept with name 0

    const zox_material& plain = m.materials[1];  // no colour or percentage chunks
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plain.ambient[i], 0.0f);
        EXPECT_EQ(plain.diffuse[i], i == 3 ? 1.0f : 0.0f);  // opaque
        EXPECT_EQ(plain.specular[i], 0.0f);
    }
    EXPECT_FLOAT_EQ(plain.shininess, 2.0f);  // 10%: 2^1
    EXPECT_EQ(plain.tex, -1);
    EXPECT_EQ(plain.bump_tex, -1);
}

// A main chunk with no content is a valid file of 6 bytes and loads as an empty model.
TEST(Load3ds, MainChunkOnlyOrNoMainChunk) {
    w::chunk_writer wr;
    wr.begin(w::MAIN);
    wr.end();
    loaded r = load(wr.take());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.model.meshes.empty());
    EXPECT_EQ(r.log, std::vector<std::string>{"chunk: 4d4d, len=6"});

    // A file whose first chunk is of another kind is not a 3DS file, whatever
    // follows: a failure with its own line, not an empty model. Files of other
    // kinds: a PNG, a glTF binary, text.
    std::vector<uint8_t> bytes = {0x34, 0x12, 10, 0, 0, 0, 1, 2, 3, 4};
    // The first case is a well-formed chunk of 10 bytes, id 0x1234, with a complete 3DS model
    // behind it. It shows that the reader does not step over a foreign first chunk in search of
    // the main one.
    const std::vector<uint8_t> model = in_model([](w::chunk_writer& c) { triangle(c); });
    bytes.insert(bytes.end(), model.begin(), model.end());
    const struct {
        std::vector<uint8_t> bytes;
        // The id as the message prints it. It is read low byte first, so the bytes 89 50 that open
        // a PNG give 5089, and "gl" (67 6c) gives 6c67.
        const char* id;
    } others[] = {{bytes, "1234"},
                  {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, "5089"},
                  {{'g', 'l', 'T', 'F', 2, 0, 0, 0, 0x40, 0, 0, 0}, "6c67"},
                  {{'s', 'c', 'e', 'n', 'e', ' ', 'f', 'i', 'l', 'e', '\n'}, "6373"}};
    for (const auto& o : others) {
        r = load(o.bytes);
        EXPECT_FALSE(r.ok) << o.id;
        EXPECT_TRUE(r.model.meshes.empty());
        // The foreign header is still traced before it is refused, which makes two lines. The
        // ASSERT also protects the access to log[1] below.
        ASSERT_EQ(r.log.size(), 2u) << o.id;
        EXPECT_EQ(r.log[1],
                  std::string("load_3ds(): not a 3DS file: its first chunk is ") + o.id + ", not the main chunk 4d4d");
    }
}

TEST(Load3ds, SkipsOtherChunksAtEveryLevel) {
    w::chunk_writer wr;
    std::vector<std::string> want;
    // Skipped chunks are traced; what they hold is not.
    auto skipped = [&](uint16_t id, bool with_child) {
        // Without a child the chunk is 10 bytes long. With one it holds an inner header, which
        // would appear in the log if the reader went down into a chunk it ought to skip.
        wr.begin(id);
        wr.u32(0xdeadbeef);
        if (with_child) {
            wr.begin(w::VERTICES);
            wr.u16(0);
            wr.end();
        }
        wr.end();
    };
    wr.begin(w::MAIN);
    skipped(0x3FFF, true);
    wr.begin(w::MODEL);
    skipped(0x0100, false);  // master scale
    wr.begin(w::MATERIAL);
    wr.str_chunk(w::MAT_NAME, "m");
    skipped(0xA081, false);  // two-sided
    wr.begin(w::MAT_DIFFUSE);
    // The three floats would be a plausible colour, so a reader that ignored the id of the form
    // would set diffuse[0] to 1 and fail the check below.
    wr.begin(0x0015);  // no colour form: the field stays 0
    wr.f32(1);
    wr.f32(1);
    wr.f32(1);
    wr.end();
    wr.end();
    wr.begin(w::MAT_TRANSPARENCY);
    wr.begin(0x0032);  // no percentage form: alpha stays 1
    wr.f32(50);
    wr.end();
    wr.end();
    wr.begin(w::MAT_COLOR_MAP);
    // A skipped chunk ahead of the map name must not end the search for it: the test expects the
    // material to get texture 0.
    skipped(0xA351, false);  // map tiling
    wr.str_chunk(w::MAP_NAME, "no_such_map.tga");
    wr.end();
    wr.end();
    wr.begin(w::OBJECT);  // a light: no mesh
    wr.str("lamp");
    // An object without a TRIMESH adds nothing to the meshes, so "box" is the single mesh
    // expected.
    skipped(w::LIGHT, true);
    wr.end();
    wr.begin(w::OBJECT);
    wr.str("box");
    wr.begin(w::TRIMESH);
    vertices(wr, {zox_point(0, 0, 0), zox_point(1, 0, 0), zox_point(0, 1, 0)});
    // The body has 4 bytes where a frame takes twelve floats, 48 bytes. The mesh keeps the
    // identity frame, and the load goes on.
    skipped(w::MESH_MATRIX, false);  // too short for a frame
    faces(wr, {{0, 1, 2}}, [&](w::chunk_writer& c) {
        group(c, "m");
        // A face sub-chunk under another id than SMOOTHING. It must not mark the mesh as having
        // smoothing groups, nor undo the material group before it.
        c.begin(0x4152);
        c.u32(1);
        c.end();
    });
    skipped(0x4170, false);  // mapping parameters
    wr.end();
    wr.end();
    wr.end();
    wr.end();

    // The children hidden in skipped chunks are left out of the expected trace. They are told
    // apart by length: an empty vertex list is 6 + 2 = 8 bytes, while the real list of three
    // points is 44.
    for (const w::chunk_writer::header& h : wr.headers())
        if (!(h.id == w::VERTICES && h.length == 8)) want.push_back(trace_line(h.id, h.length));
    const loaded r = load(wr.take());
    ASSERT_TRUE(r.ok) << r.last();
    EXPECT_EQ(r.log, want);
    ASSERT_EQ(r.model.meshes.size(), 1u);
    EXPECT_EQ(r.model.meshes[0].mtl, 0);
    ASSERT_EQ(r.model.materials.size(), 1u);
    EXPECT_EQ(r.model.materials[0].diffuse[0], 0.0f);
    EXPECT_EQ(r.model.materials[0].diffuse[3], 1.0f);
    EXPECT_EQ(r.model.materials[0].tex, 0);
    EXPECT_FALSE(r.model.meshes[0].smoothing_groups);
    EXPECT_EQ(r.model.meshes[0].local_frame[0], zox_point(1, 0, 0));
}

// Each case writes the content of one MODEL chunk with a single mesh in it, and the test looks at
// the material index that mesh ends up with.
TEST(Load3ds, MaterialGroups) {
    struct Case {
        const char* what;
        std::function<void(w::chunk_writer&)> body;
        // Place in the model's material list, or -1 where no material has the group's name.
        int32_t want;
    };
    const Case cases[] = {
        {"named material",
         [](w::chunk_writer& c) {
             named_material(c, "x");
             named_material(c, "y");
             triangle(c, "y");
         },
         1},
        {"no such name",
         [](w::chunk_writer& c) {
             named_material(c, "x");
             triangle(c, "z");
         },
         -1},
        // Groups find their material by name, wherever it comes in the file.
        {"material after its mesh",
         [](w::chunk_writer& c) {
             triangle(c, "x");
             named_material(c, "x");
         },
         0},
        // A material with two name chunks is one material, called by the later.
        {"two names, one material",
         [](w::chunk_writer& c) {
             // Counting names instead of material chunks would put "c" at index 2; with one entry
             // per chunk it is at 1.
             c.begin(w::MATERIAL);
             c.str_chunk(w::MAT_NAME, "a");
             c.str_chunk(w::MAT_NAME, "b");
             c.end();
             named_material(c, "c");
             triangle(c, "c");
         },
         1},
        // A material without a name is still a material: later ones keep their place.
        {"no name, one material",
         [](w::chunk_writer& c) {
             // If a nameless material were left out of the list, "c" would move to 0 and groups
             // would point at the wrong entry.
             c.begin(w::MATERIAL);
             c.end();
             named_material(c, "c");
             triangle(c, "c");
         },
         1},
        {"later group wins",
         [](w::chunk_writer& c) {
             named_material(c, "x");
             named_material(c, "y");
             object(c, [](w::chunk_writer& o) {
                 vertices(o, {zox_point(), zox_point(), zox_point()});
                 // Both groups claim face 0, the only face. "x" comes second and wins, giving
                 // index 0 and not the 1 of "y".
                 faces(o, {{0, 1, 2}}, [](w::chunk_writer& s) {
                     group(s, "y");
                     group(s, "x");
                 });
             });
         },
         0},
        // Of two materials with one name a group names the first.
        {"first of a name wins",
         [](w::chunk_writer& c) {
             named_material(c, "a");
             named_material(c, "x");
             named_material(c, "a");
             triangle(c, "a");
         },
         0},
        {"names compare exactly",
         [](w::chunk_writer& c) {
             named_material(c, "Brick");
             triangle(c, "brick");
         },
         -1},
    };
    for (const Case& c : cases) {
        const loaded r = load(in_model(c.body));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.last();
        // Must stop the test on failure, since meshes[0] is read on the next line.
        ASSERT_EQ(r.model.meshes.size(), 1u) << c.what;
        EXPECT_EQ(r.model.meshes[0].mtl, c.want) << c.what;
    }

    // The name table belongs to one load: a later file cannot use its names.
    ASSERT_TRUE(load(in_model([](w::chunk_writer& c) { named_material(c, "x"); })).ok);
    const loaded r = load(in_model([](w::chunk_writer& c) { triangle(c, "x"); }));
    EXPECT_EQ(r.model.meshes[0].mtl, -1);
}

TEST(Load3ds, VertexListsFaceListsAndTextureCoordinates) {
    const loaded r = load(in_model([](w::chunk_writer& c) {
        object(c, [](w::chunk_writer& o) {
            texcoords(o, {{0.5f, 0.5f}});  // before any vertex list: dropped
            // Each vertex list becomes a frame of the mesh. The second list here has one point, so
            // the mesh has frames of different sizes.
            vertices(o, {zox_point(1, 1, 1), zox_point(2, 2, 2), zox_point(3, 3, 3)});
            vertices(o, {zox_point(9, 9, 9)});
            // Three pairs go to the three vertices of the first frame; the fourth, 0.7 and 0.8,
            // has no vertex and is dropped without failing the load.
            texcoords(o, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}});  // one too many
            faces(o, {{0, 0, 0}, {1, 1, 1}});
            faces(o, {{2, 1, 0}});  // replaces the first list
        });
        object(c, [](w::chunk_writer& o) {
            vertices(o, {zox_point(), zox_point(), zox_point()});
            texcoords(o, {{0.25f, 0.25f}});  // fewer than vertices: the rest stay 0
        });
    }));
    ASSERT_TRUE(r.ok) << r.last();
    ASSERT_EQ(r.model.meshes.size(), 2u);
    const zox_mesh& m = r.model.meshes[0];
    ASSERT_EQ(m.frames.size(), 2u);
    ASSERT_EQ(m.frames[0].vertices.size(), 3u);
    EXPECT_EQ(m.frames[0].vertices[2].u, 0.5f);
    EXPECT_EQ(m.frames[0].vertices[2].v, 0.6f);
    EXPECT_EQ(m.frames[1].vertices[0].u, 0.0f);  // coordinates go to the first set only
    // One face with first index 2 shows that the later list took the place of the earlier two
    // faces and was not added to them.
    ASSERT_EQ(m.faces.faces.size(), 1u);
    EXPECT_EQ(m.faces.faces[0].idx[0], 2u);
    const zox_mesh& second = r.model.meshes[1];
    EXPECT_TRUE(second.faces.faces.empty());
    EXPECT_EQ(second.frames[0].vertices[0].u, 0.25f);
    EXPECT_EQ(second.frames[0].vertices[1].u, 0.0f);
    EXPECT_EQ(second.frames[0].vertices[1].v, 0.0f);
}

TEST(Load3ds, FlipVTurnsFilesOfTheOlderReaderRightWayUp) {
    // The conversion for files written when the reader stored 1 - v: every
    // coordinate of every mesh, nothing else.
    w::model m;
    w::mesh a;
    a.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    a.texcoords = {0.5f, 0.25f, 1, 0, 0, 1};
    a.faces = {0, 1, 2};
    m.meshes = {a, a};
    std::vector<uint8_t> bytes = w::write_model(m);
    const std::vector<uint8_t> before = bytes;
    // The result counts the coordinates changed: three in each of the two meshes.
    EXPECT_EQ(w::flip_v(bytes), 6u);
    EXPECT_EQ(bytes.size(), before.size());
    const loaded r = load(bytes);
    ASSERT_TRUE(r.ok) << r.last();
    for (const zox_mesh& me : r.model.meshes) {
        const std::vector<zox_vertex>& v = me.frames[0].vertices;
        EXPECT_EQ(v[0].u, 0.5f);
        // 0.25 becomes 1 - 0.25 = 0.75, and likewise 0 becomes 1 and 1 becomes 0. The u values and
        // positions stay as they were.
        EXPECT_EQ(v[0].v, 0.75f);
        EXPECT_EQ(v[1].v, 1.0f);
        EXPECT_EQ(v[2].v, 0.0f);
        EXPECT_EQ(v[2].pos, zox_point(0, 1, 0));
    }
    // A second turn gives back the very same bytes, because these values survive 1 - (1 - v)
    // without rounding. It also means that running the conversion twice on a file undoes it.
    EXPECT_EQ(w::flip_v(bytes), 6u);
    EXPECT_EQ(bytes, before);
}

TEST(Load3ds, EmptyMeshIsKept) {
    const loaded r = load(in_model([](w::chunk_writer& c) { object(c, [](w::chunk_writer&) {}); }));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.model.meshes.size(), 1u);
    // Code that reads frames[0] has to check for this case first: a mesh can come out of a
    // successful load without any vertex set.
    EXPECT_TRUE(r.model.meshes[0].frames.empty());
    EXPECT_EQ(r.model.meshes[0].mtl, -1);
}

TEST(Load3ds, FaceIndicesMustNameVertices) {
    const std::function<void(w::chunk_writer&)> bad[] = {
        [](w::chunk_writer& o) {
            vertices(o, {zox_point(), zox_point(), zox_point()});
            // Three vertices allow the indices 0 to 2, so 3 is the first value out of range.
            faces(o, {{0, 1, 3}});
        },
        [](w::chunk_writer& o) {
            faces(o, {{0, 0, 0}});
        },                        // no vertex list at all
        [](w::chunk_writer& o) {  // the second vertex list is larger, but faces index the first
            vertices(o, {zox_point(), zox_point()});
            vertices(o, {zox_point(), zox_point(), zox_point()});
            faces(o, {{0, 1, 2}});
        },
    };
    for (const auto& body : bad) {
        // A complete material and mesh go ahead of the faulty object, so the test can tell whether
        // they outlive the failure.
        const loaded r = load(in_model([&](w::chunk_writer& c) {
            named_material(c, "kept");
            triangle(c);
            object(c, body);
        }));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.messages(), std::vector<std::string>{"load_3ds_mesh(): face index out of range."});
        // What was complete before the failing chunk stays.
        EXPECT_EQ(r.model.meshes.size(), 1u);
        EXPECT_EQ(r.model.materials.size(), 1u);
        EXPECT_TRUE(invariants(r.model));
    }
}

TEST(Load3ds, PercentagesAndColoursInEveryForm) {
    // Percentages as an integer chunk (0..100) or a float chunk (a fraction,
    // 0..1, as assimp, Blender and Irrlicht read it): transparency gives alpha
    // 1 - t/100, shininess the exponent 2^(s/10) up to 128, the strength scales
    // the specular colour (here 100, 200, 100 in bytes).
    struct Case {
        const char* what;
        // Whole percent in the table. The float form writes it divided by 100, so 50 goes into the
        // file as 0.5.
        int percent;  // -1: the chunk holds no percentage at all
        bool as_float;
        uint16_t chunk;
        // Expected results with defaults for what the case does not set: alpha 1, exponent 2 (10
        // percent shininess) and specular 0. The specular is 0 although a specular colour is
        // present, because a missing strength counts as none.
        float alpha, exponent, specular_g;
    };
    const float g = 200 * 0.003921569f;
    // Out-of-range input is clamped. A transparency of 300 would give 1 - 3 = -2 and ends at alpha
    // 0; a shininess of 80 would give 2^8 = 256 and ends at 128.
    const Case cases[] = {
        {"opaque", 0, false, w::MAT_TRANSPARENCY, 1, 2, 0},
        {"half", 50, false, w::MAT_TRANSPARENCY, 0.5f, 2, 0},
        {"half, float", 50, true, w::MAT_TRANSPARENCY, 0.5f, 2, 0},
        {"clear", 100, false, w::MAT_TRANSPARENCY, 0, 2, 0},
        {"past 100", 300, false, w::MAT_TRANSPARENCY, 0, 2, 0},
        {"no percentage", -1, false, w::MAT_TRANSPARENCY, 1, 2, 0},
        {"dull", 0, false, w::MAT_SHININESS, 1, 1, 0},
        {"shiny", 40, true, w::MAT_SHININESS, 1, 16, 0},
        {"past OpenGL", 80, false, w::MAT_SHININESS, 1, 128, 0},
        {"half strength", 50, false, w::MAT_SHIN_STRENGTH, 1, 2, 0.5f * g},
        {"full strength, float", 100, true, w::MAT_SHIN_STRENGTH, 1, 2, g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const loaded r = load(in_model([&](w::chunk_writer& wr) {
            wr.begin(w::MATERIAL);
            // Green differs from red and blue, so a result taken from the wrong channel would
            // show.
            wr.color24_chunk(w::MAT_SPECULAR, 100, 200, 100);
            wr.begin(c.chunk);
            if (c.percent < 0) {
                unknown_value(wr);
            } else if (c.as_float) {
                wr.begin(w::PERCENT_F);
                wr.f32(float(c.percent) / 100.0f);
                wr.end();
            } else {
                wr.begin(w::PERCENT_INT);
                wr.u16(uint16_t(c.percent));
                wr.end();
            }
            wr.end();
            wr.end();
        }));
        ASSERT_TRUE(r.ok) << r.last();
        ASSERT_EQ(r.model.materials.size(), 1u);
        const zox_material& m = r.model.materials[0];
        EXPECT_FLOAT_EQ(m.diffuse[3], c.alpha);
        EXPECT_FLOAT_EQ(m.shininess, c.exponent);
        EXPECT_FLOAT_EQ(m.specular[1], c.specular_g);
    }

    // Colours: 24-bit (0x0011) first, then the linear 24-bit (0x0012), then
    // floats (0x0010, then linear 0x0013), whatever their order in the chunk.
    struct Colour {
        const char* what;
        // Forms in the order they are written. Where there are two, the one that should win comes
        // second, so a reader that took the first it met would fail.
        std::vector<uint16_t> forms;
        float red;
    };
    const Colour colours[] = {
        {"bytes over linear bytes", {0x0012, 0x0011}, 0x11 / 255.0f},
        {"linear bytes over floats", {0x0010, 0x0012}, 0x12 / 255.0f},
        {"floats only", {0x0013, 0x0010}, 0.25f},
        {"linear floats only", {0x0013}, 0.5f},
    };
    for (const Colour& c : colours) {
        SCOPED_TRACE(c.what);
        const loaded r = load(in_model([&](w::chunk_writer& wr) {
            wr.begin(w::MATERIAL);
            wr.begin(w::MAT_DIFFUSE);
            for (uint16_t id : c.forms) {
                wr.begin(id);
                // Each form writes a red of its own, which tells afterwards which one was used:
                // the byte forms write their id, 0x11 or 0x12, and the float forms 0.25 or 0.5.
                if (id == 0x0011 || id == 0x0012) {
                    wr.u8(uint8_t(id));
                    wr.u8(0);
                    wr.u8(0);
                } else {
                    wr.f32(id == 0x0010 ? 0.25f : 0.5f);
                    wr.f32(0);
                    wr.f32(0);
                }
                wr.end();
            }
            wr.end();
            wr.end();
        }));
        ASSERT_TRUE(r.ok) << r.last();
        EXPECT_FLOAT_EQ(r.model.materials[0].diffuse[0], c.red);
    }
}

TEST(Load3ds, LongNamesAreReadWhole) {
    const std::string long_name = "a material name of thirty-nine chars!!!";
    ASSERT_EQ(long_name.size(), 39u);
    // A group finds its material by the whole name: one that shares only its
    // first 19 characters is another material.
    loaded r = load(in_model([&](w::chunk_writer& c) {
        // The near-match is written first on purpose. A comparison of 19 characters would stop at
        // it and give index 0 in place of 1.
        named_material(c, long_name.substr(0, 19));
        named_material(c, long_name);
        c.begin(w::OBJECT);
        c.str("an object name longer than twenty bytes");
        c.begin(w::TRIMESH);
        vertices(c, {zox_point(0, 0, 0), zox_point(1, 0, 0), zox_point(0, 1, 0)});
        faces(c, {{0, 1, 2}}, [&](w::chunk_writer& s) { group(s, long_name); });
        c.end();
        c.end();
        c.begin(w::MATERIAL);
        c.begin(w::MAT_COLOR_MAP);
        c.str_chunk(w::MAP_NAME, "a_map_file_name_of_forty_characters_.tga");
        c.end();
        c.end();
    }));
    ASSERT_TRUE(r.ok) << r.last();
    ASSERT_EQ(r.model.materials.size(), 3u);
    EXPECT_EQ(r.model.meshes[0].mtl, 1);
    EXPECT_EQ(r.model.meshes[0].name, "an object name longer than twenty bytes");
    EXPECT_EQ(r.model.materials[2].tex, 0);  // the map was looked for (and not found)
    EXPECT_TRUE(r.messages().empty()) << r.last();

    // A name without its terminator inside its chunk fails the load.
    r = load(in_model([&](w::chunk_writer& c) {
        c.begin(w::MATERIAL);
        c.begin(w::MAT_NAME);
        // Three characters and no zero byte. The material after it keeps the file going, so the
        // reader has bytes to read and must notice the end of the chunk itself; the same fault at
        // the end of the file is in HeaderCutByTheEndOfTheFile.
        c.raw("abc", 3);
        c.end();
        c.end();
        named_material(c, "after");
    }));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages(), std::vector<std::string>{"load_3ds_name(): name runs past its chunk."});
}

TEST(Load3ds, EachFaceKeepsItsGroupAndSmoothingMask) {
    const loaded r = load(in_model([](w::chunk_writer& c) {
        named_material(c, "x");
        named_material(c, "y");
        object(c, [](w::chunk_writer& o) {
            vertices(o, {zox_point(), zox_point(1, 0, 0), zox_point(0, 1, 0), zox_point(1, 1, 0)});
            faces(o, {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}, {0, 1, 3}, {2, 1, 0}}, [](w::chunk_writer& s) {
                s.begin(w::FACE_MATERIAL);
                s.str("x");
                s.u16(3);
                // Face numbers, not vertex indices: "x" takes faces 0, 2 and 4.
                for (uint16_t f : {0, 2, 4}) s.u16(f);
                s.end();
                s.begin(w::FACE_MATERIAL);  // face 4 moves to y; 9 names no face
                s.str("y");
                s.u16(3);
                for (uint16_t f : {1, 4, 9}) s.u16(f);
                s.end();
                s.begin(w::SMOOTHING);  // one mask short: the last face is flat
                for (uint32_t m : {1u, 1u, 6u, 0x80000000u}) s.u32(m);
                s.end();
            });
        });
        object(c, [](w::chunk_writer& o) {  // smoothing, then a second face list
            vertices(o, {zox_point(), zox_point(1, 0, 0), zox_point(0, 1, 0)});
            faces(o, {{0, 1, 2}}, [](w::chunk_writer& s) {
                group(s, "x");
                s.begin(w::SMOOTHING);
                s.u32(5);
                s.end();
            });
            // The second list replaces the first together with what its sub-chunks said, so
            // neither the group nor the mask 5 may reach the new face.
            faces(o, {{2, 1, 0}});
        });
    }));
    ASSERT_TRUE(r.ok) << r.last();
    ASSERT_EQ(r.model.meshes.size(), 2u);
    const std::vector<zox_face>& f = r.model.meshes[0].faces.faces;
    // Faces 0 and 2 stay with "x", 1 belongs to "y", 3 is in no group, and 4 was claimed by both
    // and goes to the later "y". The missing fifth mask reads as 0.
    const int32_t want_mtl[5] = {0, 1, 0, -1, 1};
    const uint32_t want_mask[5] = {1, 1, 6, 0x80000000u, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f[size_t(i)].mtl, want_mtl[i]) << i;
        EXPECT_EQ(f[size_t(i)].smoothing, want_mask[i]) << i;
    }
    EXPECT_EQ(r.model.meshes[0].mtl, -1);  // the faces differ
    EXPECT_TRUE(r.model.meshes[0].smoothing_groups);
    const zox_mesh& second = r.model.meshes[1];
    EXPECT_FALSE(second.smoothing_groups);
    EXPECT_EQ(second.faces.faces[0].mtl, -1);
    EXPECT_EQ(second.faces.faces[0].smoothing, 0u);
    EXPECT_EQ(second.mtl, -1);
}

TEST(Load3ds, LocalFrameAndKeyframerNodes) {
    w::model m;
    w::mesh box;
    box.object = "box";
    box.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    box.faces = {0, 1, 2};
    box.has_frame = true;
    // Twelve floats in four groups of three: the three axes and then the origin 5 6 7. They arrive
    // as local_frame[0] to local_frame[3].
    const float frame[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
    std::copy(frame, frame + 12, box.frame);
    m.meshes.push_back(box);
    w::node cam;
    cam.kind = w::CAMERA_NODE;
    cam.name = "cam";
    cam.id = 4;
    cam.position[0] = 9;
    w::node a;
    a.name = "box";
    a.id = 7;
    // Refers to the camera's id, 4, and not to its place in the list, which is 0.
    a.parent = 4;
    a.pivot[1] = 2;
    a.position[0] = 1, a.position[1] = 2, a.position[2] = 3;
    a.angle = 0.5f, a.axis[2] = 1;
    // Only the first component is set, and the expected scale of 2 1 1 shows the others at 1.
    a.scale[0] = 2;
    w::node b;
    b.name = "box";
    b.instance = "second";
    b.tracks = false;  // no tracks: no keys
    m.nodes = {cam, a, b};
    std::vector<uint8_t> bytes = w::write_model(m);

    loaded r = load(bytes);
    ASSERT_TRUE(r.ok) << r.last();
    const zox_mesh& me = r.model.meshes[0];
    EXPECT_EQ(me.local_frame[0], zox_point(0, 1, 0));
    EXPECT_EQ(me.local_frame[1], zox_point(-1, 0, 0));
    EXPECT_EQ(me.local_frame[3], zox_point(5, 6, 7));
    ASSERT_EQ(r.model.nodes.size(), 3u);
    const zox_node& nc = r.model.nodes[0];
    // The kind of a node is the id of the chunk it came from, B003 for a camera and B002 for an
    // object.
    EXPECT_EQ(nc.kind, 0xB003);
    EXPECT_EQ(nc.id, 4);
    EXPECT_EQ(nc.parent, -1);
    EXPECT_EQ(nc.position, zox_point(9, 0, 0));
    const zox_node& na = r.model.nodes[1];
    EXPECT_EQ(na.kind, 0xB002);
    EXPECT_EQ(na.name, "box");
    EXPECT_EQ(na.id, 7);
    EXPECT_EQ(na.parent, 4);
    EXPECT_EQ(na.pivot, zox_point(0, 2, 0));
    EXPECT_EQ(na.position, zox_point(1, 2, 3));
    EXPECT_EQ(na.angle, 0.5f);
    EXPECT_EQ(na.axis, zox_point(0, 0, 1));
    EXPECT_EQ(na.scale, zox_point(2, 1, 1));
    const zox_node& nb = r.model.nodes[2];
    EXPECT_EQ(nb.instance, "second");
    EXPECT_EQ(nb.id, 2);  // no id chunk: its place among the nodes
    EXPECT_EQ(nb.position, zox_point(0, 0, 0));
    EXPECT_EQ(nb.axis, zox_point(0, 0, 0));
    EXPECT_EQ(nb.scale, zox_point(1, 1, 1));

    // A key with tension, continuity, bias and easing carries five floats
    // before its value; the first key is the one read.
    w::chunk_writer wr;
    wr.begin(w::MAIN);
    wr.begin(w::KEYFRAMES);
    wr.begin(w::OBJECT_NODE);
    wr.begin(w::POS_TRACK);
    // The track opens with 14 bytes: a 16-bit word, two 32-bit words and the number of keys, here
    // 2. Each key then starts with a 32-bit word and 16 bits of flags.
    wr.u16(0);
    wr.u32(0);
    wr.u32(0);
    wr.u32(2);
    wr.u32(0);
    // Five bits are set, one for each extra float. Those floats are all 99, so a reader that did
    // not step over them would report 99 as the position.
    wr.u16(0x1F);
    for (int i = 0; i < 5; ++i) wr.f32(99);
    wr.f32(4), wr.f32(5), wr.f32(6);
    wr.u32(10);  // the second key
    wr.u16(0);
    wr.f32(-1), wr.f32(-1), wr.f32(-1);
    wr.end();
    wr.begin(w::SCALE_TRACK);  // announces a key it does not hold: no key
    wr.u16(0);
    wr.u32(0);
    wr.u32(0);
    // One key is announced, but the body holds a single float of the three it needs. The scale
    // falls back to 1 1 1, and the node and the load survive.
    wr.u32(1);
    wr.u32(0);
    wr.u16(0);
    wr.f32(3);
    wr.end();
    wr.end();
    wr.end();
    wr.end();
    r = load(wr.take());
    ASSERT_TRUE(r.ok) << r.last();
    ASSERT_EQ(r.model.nodes.size(), 1u);
    EXPECT_EQ(r.model.nodes[0].position, zox_point(4, 5, 6));
    EXPECT_EQ(r.model.nodes[0].scale, zox_point(1, 1, 1));
}

TEST(Load3ds, BrokenKeyframeDataIsDroppedNotTheModel) {
    // Faults inside the keyframer section, each after a good node: the
    // section's nodes are dropped, the meshes and what follows are kept.
    struct Case {
        const char* what;
        // Writes the fault directly inside KEYFRAMES, after one good node.
        std::function<void(w::chunk_writer&)> fault;
        const char* message;
    };
    const Case cases[] = {
        {"a body too short for a header", [](w::chunk_writer& c) { c.u32(0); },
         "load_3ds_keyframes(): bad chunk length."},
        {"a node header past its node",
         [](w::chunk_writer& c) {
             c.begin(w::OBJECT_NODE);
             c.begin(w::NODE_HEADER);
             c.u16(0x7777);
             // The header really has 6 + 2 = 8 bytes; it claims 60, which is more than its node
             // holds.
             c.end_with_length(60);
             c.end();
         },
         "load_3ds_keyframes(): bad chunk length."},
        {"a node name without its end",
         [](w::chunk_writer& c) {
             c.begin(w::OBJECT_NODE);
             c.begin(w::NODE_HEADER);
             c.raw("box", 3);
             c.end();
             c.end();
         },
         "load_3ds_name(): name runs past its chunk."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const loaded r = load([&] {
            w::chunk_writer wr;
            wr.begin(w::MAIN);
            wr.begin(w::MODEL);
            triangle(wr);
            wr.end();
            wr.begin(w::KEYFRAMES);
            w::node n;
            n.name = "obj";
            w::write_node(wr, n);
            c.fault(wr);
            wr.end();
            // A second MODEL after the faulty section. Its mesh makes the count 2 only if the
            // reader picks up again at the end of the section, wherever inside it the fault
            // stopped.
            wr.begin(w::MODEL);
            triangle(wr);
            wr.end();
            wr.end();
            return wr.take();
        }());
        ASSERT_TRUE(r.ok) << r.last();
        EXPECT_EQ(r.model.meshes.size(), 2u);
        // The good node goes too: the section counts as a whole.
        EXPECT_TRUE(r.model.nodes.empty());
        // Two lines in this order: the fault itself, then the note that the section was given up.
        EXPECT_EQ(r.messages(), (std::vector<std::string>{c.message, "load_3ds(): keyframe data dropped."}));
    }
}

TEST(Load3ds, ConsumedCountMustMatchTheBody) {
    // A reader that reads more or less than its chunk's body fails the load:
    // silently while the file has the bytes, with its read error where the file
    // ends first.
    struct Case {
        const char* what;
        std::function<void(w::chunk_writer&)> mesh_body;
        // The one message expected, or an empty string where the load must fail without logging
        // any.
        std::string at_end;        // the mesh ends the file
        std::string with_trailer;  // more bytes follow it
    };
    // Makes a mesh body with one chunk that announces n entries and then holds the given number of
    // zero bytes. The inner lambda captures by value because it is kept in the table after this
    // call has returned.
    auto counted = [](uint16_t id, uint16_t n, size_t bytes) {
        return [=](w::chunk_writer& o) {
            // Coordinates before any vertex list are dropped, so the chunk needs one vertex ahead
            // of it to be read in earnest.
            if (id == w::TEXCOORDS) vertices(o, {zox_point()});
            o.begin(id);
            // With both numbers 0 even the count is left out, and the chunk is a bare header of 6
            // bytes.
            if (bytes || n) o.u16(n);
            std::vector<uint8_t> body(bytes, 0);
            o.raw(body.data(), body.size());
            o.end();
        };
    };
    // With the trailer, the two spare face bytes and the next four form a header. The trailer
    // starts FF 4F E6 93, so the length read is 0x93E64FFF, far too long; without the trailer
    // there are no bytes to complete it.
    const Case cases[] = {
        {"vertices with spare bytes", counted(w::VERTICES, 1, 12 + 4), "", ""},
        {"texcoords with spare bytes", counted(w::TEXCOORDS, 1, 8 + 4), "", ""},
        // Spare face bytes are read as a sub-chunk header.
        {"faces with spare bytes", counted(w::FACES, 1, 8 + 2), "load_3ds_material(): fread() error.",
         "load_3ds_faces(): bad chunk length."},
        {"vertex count past the body", counted(w::VERTICES, 2, 12), "load_3ds_vertices(): fread() error.", ""},
        {"face count past the body", counted(w::FACES, 1000, 8), "load_3ds_faces(): fread() error.", ""},
        {"texcoord count past the body", counted(w::TEXCOORDS, 1000, 8), "load_3ds_texcoords(): fread() error.", ""},
        // An empty vertex list: its count comes from what follows, or cannot be
        // read; either way the reader does not consume its body of 0 bytes.
        {"no vertex count", counted(w::VERTICES, 0, 0), "load_3ds_vertices(): fread() error.", ""},
        {"group count past the body",
         [](w::chunk_writer& o) {
             vertices(o, {zox_point(), zox_point(), zox_point()});
             faces(o, {{0, 1, 2}}, [](w::chunk_writer& s) {
                 s.begin(w::FACE_MATERIAL);
                 s.str("m");
                 s.u16(500);
                 s.end();
             });
         },
         "load_3ds_mtrlinfo(): fread() error.", ""},
    };
    for (const Case& c : cases) {
        for (bool trailer : {false, true}) {
            const loaded r = load(in_model([&](w::chunk_writer& wr) {
                object(wr, c.mesh_body);
                if (trailer) {
                    wr.begin(0x4FFF);
                    // Large enough for the hungriest case. A vertex chunk without a count takes
                    // the trailer's id 0x4FFF as one, that is 20479 vertices of 12 bytes or 245748
                    // bytes, and a shorter trailer would turn that case into a read error.
                    std::vector<uint8_t> pad(300000, 0);
                    wr.raw(pad.data(), pad.size());
                    wr.end();
                }
            }));
            SCOPED_TRACE(std::string(c.what) + (trailer ? " (trailer)" : ""));
            EXPECT_FALSE(r.ok);
            // The mesh being read when the load fails is not added to the model.
            EXPECT_TRUE(r.model.meshes.empty());
            const std::string& want = trailer ? c.with_trailer : c.at_end;
            EXPECT_EQ(r.messages(), want.empty() ? std::vector<std::string>() : std::vector<std::string>{want});
        }
    }
}

namespace {

// Chains of chunks down to each reader, to put a fault at its level. `inner`
// writes the fault; `level` is the name its messages carry.
struct level {
    // Differs from len_who where one function reads the header and another checks its length: for
    // the sub-chunks of FACES, a cut header is reported by load_3ds_material and a bad length by
    // load_3ds_faces.
    const char* who;      // read and seek errors
    const char* len_who;  // bad lengths
    // Calls `inner` once, in the deepest chunk and just before the chain closes, so what it writes
    // is the last thing in each enclosing chunk.
    std::function<void(w::chunk_writer&, const std::function<void(w::chunk_writer&)>&)> wrap;
};

const level levels[] = {
    {"load_3ds", "load_3ds",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         inner(c);
         c.end();
     }},
    {"load_3ds_models", "load_3ds_models",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         inner(c);
         c.end();
         c.end();
     }},
    {"load_3ds_object", "load_3ds_object",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         c.begin(w::OBJECT);
         c.str("o");
         inner(c);
         c.end();
         c.end();
         c.end();
     }},
    {"load_3ds_mesh", "load_3ds_mesh",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         c.begin(w::OBJECT);
         c.str("o");
         c.begin(w::TRIMESH);
         inner(c);
         c.end();
         c.end();
         c.end();
         c.end();
     }},
    {"load_3ds_material", "load_3ds_faces",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         c.begin(w::OBJECT);
         c.str("o");
         c.begin(w::TRIMESH);
         c.begin(w::FACES);
         // A face count of 0, so that the sub-chunks start right after it.
         c.u16(0);
         inner(c);
         c.end();
         c.end();
         c.end();
         c.end();
         c.end();
     }},
    {"load_3ds_material", "load_3ds_material",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         c.begin(w::MATERIAL);
         inner(c);
         c.end();
         c.end();
         c.end();
     }},
    {"load_3ds_material", "load_3ds_map",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         c.begin(w::MATERIAL);
         c.begin(w::MAT_BUMP_MAP);
         inner(c);
         c.end();
         c.end();
         c.end();
         c.end();
     }},
    {"load_3ds_color", "load_3ds_color",
     [](w::chunk_writer& c, const std::function<void(w::chunk_writer&)>& inner) {
         c.begin(w::MAIN);
         c.begin(w::MODEL);
         c.begin(w::MATERIAL);
         c.begin(w::MAT_SPECULAR);
         inner(c);
         c.end();
         c.end();
         c.end();
         c.end();
     }},
};

}  // namespace

TEST(Load3ds, BadChunkLengthAtEveryLevel) {
    for (const level& lv : levels) {
        struct Fault {
            const char* what;
            // A length counts the 6 bytes of its own header, so 0 and 5 are impossible. Accepting
            // 0 would leave a reader at the same place for ever.
            uint32_t length;
        };
        // The offending child is 10 bytes long and last in its parent.
        // From 2^31 on the trace shows the length as a negative int.
        for (const Fault& f : {Fault{"zero", 0}, Fault{"five", 5}, Fault{"past parent", 11}, Fault{"2^31", 0x80000000u},
                               Fault{"all ones", 0xFFFFFFFFu}}) {
            w::chunk_writer c;
            size_t at = 0;
            lv.wrap(c, [&](w::chunk_writer& in) {
                // begin() gives the offset of the header, and the length field sits 2 bytes
                // further on.
                at = in.begin(0x7777);
                in.u32(1);
                in.end();
            });
            // Bytes after the chain, so "past parent" stays inside the file.
            c.begin(0x7778);
            c.u32(0);
            c.end();
            std::vector<uint8_t> bytes = c.take();
            // The writer fills in correct lengths, so the wrong one is put in after the file is
            // complete. The parents keep their true lengths, which leaves this child as the only
            // fault.
            set_u32(bytes, at + 2, f.length);
            const loaded r = load(bytes);
            SCOPED_TRACE(std::string(lv.len_who) + ", " + f.what);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.messages(), std::vector<std::string>{std::string(lv.len_who) + "(): bad chunk length."});
            EXPECT_NE(std::find(r.log.begin(), r.log.end(), trace_line(0x7777, f.length)), r.log.end())
                << "the offending header is traced";
            EXPECT_TRUE(invariants(r.model));
        }
    }
    // The main chunk itself may not run past the end of the file.
    std::vector<uint8_t> bytes = in_model([](w::chunk_writer& c) { triangle(c); });
    // Offset 2 is the length of the main chunk, the first in the file. One byte more than the file
    // holds is enough to be refused.
    set_u32(bytes, 2, uint32_t(bytes.size() + 1));
    const loaded r = load(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages(), std::vector<std::string>{"load_3ds(): bad chunk length."});
}

TEST(Load3ds, HeaderCutByTheEndOfTheFile) {
    // Three stray bytes end every enclosing chunk and the file: the next header
    // cannot be read.
    for (const level& lv : levels) {
        w::chunk_writer c;
        // Three bytes are half a header. The parents' lengths include them, so the reader does try
        // to read one and meets the end of the file.
        lv.wrap(c, [](w::chunk_writer& in) { in.raw("\x01\x02\x03", 3); });
        const loaded r = load(c.take());
        EXPECT_FALSE(r.ok) << lv.who;
        EXPECT_EQ(r.messages(), std::vector<std::string>{std::string(lv.who) + "(): fread() error."});
    }
    // A string that runs into the end of the file.
    w::chunk_writer c;
    c.begin(w::MAIN);
    c.begin(w::MODEL);
    c.begin(w::OBJECT);
    // Twelve characters with no zero byte, and nothing after them in the file. Here the read
    // itself fails, before the check against the end of the chunk can report anything.
    c.raw("unterminated", 12);
    c.end();
    c.end();
    c.end();
    const loaded r = load(c.take());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages(), std::vector<std::string>{"load_3ds_name(): fread() error."});
    // An empty file, and one shorter than a header.
    for (size_t n : {0, 5}) {
        // Five bytes are one short of a header. The whole log is compared, so no trace line may
        // appear for a header that was not read.
        const loaded e = load(std::vector<uint8_t>(n, 0x4d));
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.log, std::vector<std::string>{"load_3ds(): fread() error."});
    }
}

// Only regular files are read: a FIFO (which would block the open until a
// writer came), a device that never ends, a folder. Each fails at once with
// its own line and an empty model.
TEST(Load3ds, OnlyRegularFilesAreRead) {
    zox_test::temp_dir dir;
    const std::string fifo = dir.file("pipe.3ds");
    // If the pipe could not be made, its path would name nothing and the test would meet a
    // different message.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/urandom"), dir.path()}) {
        SCOPED_TRACE(path);
        const loaded r = load_path(path);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.model.meshes.empty());
        EXPECT_EQ(r.log, std::vector<std::string>{"load_3ds(): " + path + " is not a regular file"});
    }
    // A file of the system that says it is regular but cannot be read.
    const loaded mem = load_path("/proc/self/mem");
    EXPECT_FALSE(mem.ok);
    EXPECT_EQ(mem.log, std::vector<std::string>{"load_3ds(): fread() error."});
}

TEST(Load3ds, EveryCutOfAFileFailsCleanly) {
    w::model m;
    w::material mat;
    mat.name = "m";
    mat.has_diffuse = true;
    mat.transparency = 10;
    mat.map = "no_such_map.tga";
    m.materials.push_back(mat);
    w::mesh me;
    me.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    me.texcoords = {0, 0, 1, 0, 0, 1};
    me.faces = {0, 1, 2};
    me.material = "m";
    m.meshes.push_back(me);
    const std::vector<uint8_t> bytes = w::write_model(m);
    // The whole file loads, so each failure below comes from the cut alone.
    ASSERT_TRUE(load(bytes).ok);
    // Runs from the empty file to one byte short of the whole. Below 6 bytes the first header
    // cannot be read; from 6 on it can, and its length is larger than the file.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const loaded r = load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        SCOPED_TRACE(cut);
        ASSERT_FALSE(r.ok);
        // The main chunk claims more than the file holds.
        ASSERT_EQ(r.messages(),
                  std::vector<std::string>{cut < 6 ? "load_3ds(): fread() error." : "load_3ds(): bad chunk length."});
        ASSERT_TRUE(r.model.meshes.empty());
    }
}

TEST(Load3ds, FailureKeepsWhatWasComplete) {
    const loaded r = load(in_model([](w::chunk_writer& c) {
        named_material(c, "a");
        triangle(c, "a");
        c.begin(w::MATERIAL);  // fails: a colour cut short
        c.begin(w::MAT_AMBIENT);
        c.begin(w::COLOR_24);
        // Claims 9 bytes, a header and three colour bytes, but has no body, so it reaches past the
        // MAT_AMBIENT chunk around it.
        c.end_with_length(9);
        c.end();
        c.end();
        // Comes after the failure and must not be loaded, which is why one mesh is expected and
        // not two.
        triangle(c, "a");
    }));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.model.materials.size(), 1u);
    ASSERT_EQ(r.model.meshes.size(), 1u);
    // Groups find their material by name even in a load that fails; the mesh that was complete
    // still points at "a".
    EXPECT_EQ(r.model.meshes[0].mtl, 0);
}

TEST(Load3ds, ArgumentsAndOpening) {
    zox_test::log_capture log(mdata_logger);
    zox_mdata m;
    // Each of the three pointers is tested alone, and all three give the same line. The file x.3ds
    // need not exist, as the null check answers first.
    EXPECT_FALSE(load_3ds(nullptr, "", &m));
    EXPECT_FALSE(load_3ds("x.3ds", nullptr, &m));
    EXPECT_FALSE(load_3ds("x.3ds", "", nullptr));
    EXPECT_FALSE(load_3ds("/no/such/dir/model.3ds", "", &m));
    const std::string null_line = "load_3ds(): null pointer for fname/tex_path/model";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{null_line, null_line, null_line,
                                                     "load_3ds(): can't open 3ds file /no/such/dir/model.3ds"}));
}

TEST(Load3ds, LoadingReplacesWhatTheModelHeld) {
    const std::vector<uint8_t> two = in_model([](w::chunk_writer& c) {
        named_material(c, "a");
        triangle(c, "a");
        triangle(c);
    });
    const std::vector<uint8_t> one = in_model([](w::chunk_writer& c) { triangle(c); });
    zox_test::temp_dir dir;
    zox_test::write_bytes(dir.file("two.3ds"), two);
    zox_test::write_bytes(dir.file("one.3ds"), one);
    zox_mdata m;
    // Both loads use the same model. An ASSERT inside this lambda leaves the lambda and not the
    // test, so the checks after it run in any case.
    zox_test::capture_stdout([&] {
        ASSERT_TRUE(load_3ds(dir.file("two.3ds").c_str(), "", &m));
        // Gives the old mesh an index buffer, to see that none of it is carried over into the mesh
        // that takes its place.
        m.meshes[0].dbuf.indices = new uint32_t[6];
        m.meshes[0].dbuf.count = 3;
        ASSERT_TRUE(load_3ds(dir.file("one.3ds").c_str(), "", &m));
    });
    ASSERT_EQ(m.meshes.size(), 1u);
    // The second file has no material, so the "a" of the first must be gone.
    EXPECT_TRUE(m.materials.empty());
    EXPECT_EQ(m.meshes[0].frames[0].vertices.size(), 3u);
    EXPECT_EQ(m.meshes[0].dbuf.indices, nullptr);
}
