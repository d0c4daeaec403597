/*
 * Builds small OBJ and glTF models with known contents, so that checks can compare loaded values
 * with fixed numbers. The OBJ writers put text straight into the given folder, while the glTF
 * builders return JSON text together with the binary buffer it describes. Both builders append
 * vertex data first and then write JSON whose offsets and lengths must match those bytes. The
 * container function takes such a document and packs both halves into one byte array.
 */
#include "model_files.h"

#include "support/test_util.h"
#include "tests/units/png_io.h"

#include <cstring>

namespace formats {

namespace {

// Four RGBA pixels of 2 x 2: red, green, blue, white. The OBJ texture and the in-memory PNG both
// use them, so a change here alters the expected colours of both.
const std::vector<uint8_t> quad_pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// Copies the float's bytes in host order, so the little-endian layout glTF asks for depends on a
// little-endian host. The integer writers below shift instead and give the same bytes on any host.
void put_f(std::vector<uint8_t>& b, float f) {
    uint8_t p[4];
    std::memcpy(p, &f, 4);
    b.insert(b.end(), p, p + 4);
}
void put_u16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Adds 0 to 3 bytes: a size of 5 grows to 8, while 8 or an empty vector stays as it is.
void pad4(std::vector<uint8_t>& b, uint8_t with = 0) {
    while (b.size() % 4) b.push_back(with);
}
// An empty uri leaves the key out altogether, which is how glTF refers to a .glb's binary chunk.
// The uri is pasted in without escaping, so it must hold no quotes or backslashes.
std::string buffer_json(const std::string& uri, size_t length) {
    return "\"buffers\":[{" + (uri.empty() ? std::string() : "\"uri\":\"" + uri + "\",") +
           "\"byteLength\":" + std::to_string(length) + "}]";
}

}  // namespace

void write_textured_quad(const std::string& dir) {
    write_png(dir + "/quad.png", 2, 2, quad_pixels);
    const std::string mtl =
        "newmtl tex\nKa 0.1 0.2 0.3\nKd 0.5 0.6 0.7\nKs 0.25 0.25 0.25\nNs 40\nd 0.75\nmap_Kd quad.png\n";
    zox_test::write_bytes(dir + "/quad.mtl", mtl.data(), mtl.size());
    // Each corner is position/texcoord, counted from 1. Corner 1/1 has texture coordinate (0,0),
    // the bottom left in OBJ, and so lands on the red pixel.
    const std::string obj =
        "mtllib quad.mtl\no quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tex\nf 1/1 2/2 3/3 4/4\n";
    zox_test::write_bytes(dir + "/quad.obj", obj.data(), obj.size());
}

void write_six_material_cube(const std::string& dir) {
    std::string mtl, obj = "mtllib cube.mtl\no cube\n";
    for (int i = 0; i < 6; ++i) {
        mtl += "newmtl side" + std::to_string(i) + "\nKd " + std::to_string(i / 10.0) + " 0 0\n";
        // Only side5 carries a Tr line, so the other five materials leave transparency at the
        // reader's default.
        if (i == 5) mtl += "Tr 0.25\n";
    }
    // The bits of i give the corner, x changing fastest: i = 5 writes "v 1 0 1".
    for (int i = 0; i < 8; ++i)
        obj += "v " + std::to_string(i & 1) + " " + std::to_string(i >> 1 & 1) + " " + std::to_string(i >> 2 & 1) +
               "\n";
    // Each side counter-clockwise seen from outside (vertex i at x = i&1, y = i>>1&1, z = i>>2&1).
    const int sides[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 5, 7, 3}, {2, 4, 8, 6}, {1, 2, 6, 5}, {3, 7, 8, 4}};
    for (int i = 0; i < 6; ++i) {
        obj += "usemtl side" + std::to_string(i) + "\nf";
        // The table already counts from 1 as OBJ does, so entry c is vertex i = c - 1. Side {1, 3,
        // 4, 2} is (0,0,0) (0,1,0) (1,1,0) (1,0,0), whose normal points to -z, out of the cube.
        for (int c : sides[i]) obj += " " + std::to_string(c);
        obj += "\n";
    }
    zox_test::write_bytes(dir + "/cube.mtl", mtl.data(), mtl.size());
    zox_test::write_bytes(dir + "/cube.obj", obj.data(), obj.size());
}

gltf_doc two_node_gltf(const std::string& uri) {
    gltf_doc d;
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    // Nine floats take 36 bytes and six more take 24, which gives the view offsets 0 and 36 and
    // the total of 60 written in the JSON.
    for (float f : pos) put_f(d.bin, f);
    for (float f : uv) put_f(d.bin, f);
    // The sine and cosine of 45 degrees, used as z and w of the quaternion, make a 90 degree turn.
    // The child also inherits the root's translation, so its vertex (1,0,0) ends at (10,1,0).
    const float s = 0.70710678f;
    d.json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"translation\":[10,0,0],\"mesh\":0,\"children\":[1]},"
        "{\"rotation\":[0,0," +
        std::to_string(s) + "," + std::to_string(s) +
        "],\"mesh\":0}],"
        "\"meshes\":[{\"name\":\"tri\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1}}]}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
        "\"min\":[0,0,0],\"max\":[1,1,0]},"
        "{\"bufferView\":1,\"componentType\":5126,\"count\":3,\"type\":\"VEC2\"}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
        "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":24}]," +
        buffer_json(uri, d.bin.size()) + "}";
    return d;
}

gltf_doc quad_with_embedded_png(const std::string& uri, const std::vector<uint8_t>& png) {
    gltf_doc d;
    const float pos[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // glTF's v runs down the picture: (0, 0) is the top left.
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    for (float f : pos) put_f(d.bin, f);
    for (float f : uv) put_f(d.bin, f);
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) put_u16(d.bin, i);
    // Positions, texture coordinates and indices take 48 + 32 + 12 bytes, so the picture starts at
    // 92.
    const size_t png_at = d.bin.size();
    d.bin.insert(d.bin.end(), png.begin(), png.end());
    // Padding comes before the JSON is built, so the buffer's byteLength includes it, while the
    // image view keeps the exact png.size().
    pad4(d.bin);
    d.json =
        "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,"
        "\"material\":0}]}],"
        "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.5,0.25,0.5],"
        "\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0,\"roughnessFactor\":0.5},"
        "\"alphaMode\":\"BLEND\"}],"
        "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":3,\"mimeType\":\"image/png\"}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":4,\"type\":\"VEC3\","
        "\"min\":[0,0,0],\"max\":[1,1,0]},"
        "{\"bufferView\":1,\"componentType\":5126,\"count\":4,\"type\":\"VEC2\"},"
        "{\"bufferView\":2,\"componentType\":5123,\"count\":6,\"type\":\"SCALAR\"}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":48},"
        "{\"buffer\":0,\"byteOffset\":48,\"byteLength\":32},{\"buffer\":0,\"byteOffset\":80,\"byteLength\":12},"
        "{\"buffer\":0,\"byteOffset\":" +
        std::to_string(png_at) + ",\"byteLength\":" + std::to_string(png.size()) + "}]," +
        buffer_json(uri, d.bin.size()) + "}";
    return d;
}

std::vector<uint8_t> glb(const gltf_doc& d) {
    std::vector<uint8_t> json(d.json.begin(), d.json.end());
    // JSON is padded with spaces because trailing zero bytes would not be valid JSON text. Both
    // pads work on copies and must precede the length fields, which count the padded sizes.
    pad4(json, ' ');
    std::vector<uint8_t> bin = d.bin;
    pad4(bin);
    std::vector<uint8_t> out = {'g', 'l', 'T', 'F'};
    put_u32(out, 2);
    // The total covers the 12-byte header and two 8-byte chunk headers: 10 bytes of JSON, padded
    // to 12, with a 60-byte buffer give 100.
    put_u32(out, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    put_u32(out, uint32_t(json.size()));
    // Written low byte first, this becomes the ASCII letters "JSON"; the later tag becomes "BIN"
    // and a zero byte.
    put_u32(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    put_u32(out, uint32_t(bin.size()));
    put_u32(out, 0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

std::vector<uint8_t> small_png() {
    zox_test::temp_dir dir;
    write_png(dir.file("p.png"), 2, 2, quad_pixels);
    // The bytes are read into the result before dir goes out of scope.
    return zox_test::read_bytes(dir.file("p.png"));
}

}  // namespace formats
