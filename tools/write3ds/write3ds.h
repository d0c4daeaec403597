// A small 3DS writer of the project's own: fixtures for tests and fuzz seeds,
// and large synthetic files for benchmarks. Chunks are written into a byte
// buffer; lengths are patched when a chunk ends, or set to any value on purpose.
#ifndef ZOX_TOOLS_WRITE3DS_H
#define ZOX_TOOLS_WRITE3DS_H

#include <zox/chunks_3ds.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace write3ds {

// The chunk ids, named as the library names them: write3ds::MAIN and
// zox_3ds::MAIN are one value.
using namespace zox_3ds;

class chunk_writer {
public:
    // Opens a chunk: writes its id and a length to be patched by end().
    // Returns the chunk's offset in bytes().
    size_t begin(uint16_t id);
    // Closes the innermost open chunk with its true length.
    void end();
    // Closes it with the given length instead (malformed files).
    void end_with_length(uint32_t length);

    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void f32(float v);
    // The characters, then one zero byte.
    void str(const std::string& s);
    void raw(const void* data, size_t size);

    // A whole chunk holding only a string, 24-bit colour or integer percentage.
    void str_chunk(uint16_t id, const std::string& s);
    void color24_chunk(uint16_t id, uint8_t r, uint8_t g, uint8_t b);  // id { 0x0011 }
    void color_f_chunk(uint16_t id, float r, float g, float b);        // id { 0x0010 }
    void percent_chunk(uint16_t id, uint16_t percent);                 // id { 0x0030 }
    void percent_f_chunk(uint16_t id, float percent);                  // id { 0x0031: percent / 100 }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take();

    // Every chunk begun so far, in file order, with the length it was closed with.
    struct header {
        size_t offset;
        uint16_t id;
        uint32_t length;
    };
    const std::vector<header>& headers() const { return headers_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;  // indices into headers_
    std::vector<header> headers_;
};

struct rgb {
    uint8_t r, g, b;
};

// What write_model writes. Optional parts are left out when empty or negative.
struct material {
    std::string name;  // "" = no name chunk
    bool has_ambient = false, has_diffuse = false, has_specular = false;
    rgb ambient{0, 0, 0}, diffuse{0, 0, 0}, specular{0, 0, 0};
    int shininess = -1;      // 0xA040 percentage
    int shin_strength = -1;  // 0xA041 percentage
    int transparency = -1;   // 0xA050 percentage
    std::string map;         // colour map file name
    std::string bump_map;    // bump map file name
    int bump_amount = 100;   // the bump map's 0x0030 percentage, signed
    // false: the bump map is written without its percentage.
    bool bump_amount_written = true;
    // Colours as floats (0x0010) and percentages, the bump amount among them,
    // as floats (0x0031, a fraction) instead of bytes and integers, as some
    // exporters write them.
    bool float_values = false;
};

struct group {
    std::string material;
    std::vector<uint16_t> faces;
};

struct mesh {
    std::string object = "obj";
    std::vector<float> positions;  // x, y, z per vertex
    // u, v per vertex, v = 0 at the picture's bottom row as other programs
    // write it; empty = no chunk.
    std::vector<float> texcoords;
    std::vector<uint16_t> faces;      // a, b, c per face
    std::string material;             // one material group of every face; "" = none
    std::vector<group> groups;        // further material groups, after `material`'s
    std::vector<uint32_t> smoothing;  // one mask per face (0x4150); empty = no chunk
    bool has_faces = true;            // write a face list even when there are no faces
    // The local frame (0x4160): X, Y, Z axis, origin; written when has_frame.
    bool has_frame = false;
    float frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

// A keyframer node (0xB002 object node unless kind says otherwise), with one
// key per track at frame 0.
struct node {
    uint16_t kind = OBJECT_NODE;
    std::string name;
    std::string instance;  // "" = no chunk
    int id = -1;           // -1 = no node id chunk
    int parent = -1;       // written as 65535
    float pivot[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    float angle = 0;  // rotation key: angle, then axis
    float axis[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    bool tracks = true;  // write the three tracks
};

struct model {
    std::vector<material> materials;
    std::vector<mesh> meshes;
    std::vector<node> nodes;  // written in a keyframer section when not empty
};

void write_material(chunk_writer& w, const material& m);
void write_object(chunk_writer& w, const mesh& m);
void write_node(chunk_writer& w, const node& n);
// MAIN { VERSION, MODEL { MESH_VERSION, materials, objects }, KEYFRAMES { nodes } }.
std::vector<uint8_t> write_model(const model& m);

// Appends the faces of a square grid of s x s cells whose (s + 1)^2 vertices
// are stored row by row: two triangles a cell, both turning the same way.
void add_grid_faces(mesh& m, uint32_t s);

// A gently waved square grid of s x s cells (2 s^2 triangles, (s + 1)^2
// vertices with texture coordinates 0..1) of 100 x 100 units with its corner at
// (x0, y0, 0), named `object` and drawn with `material`.
mesh grid_mesh(const std::string& object, const std::string& material, uint32_t s, float x0, float y0);

// A large textured model: `meshes` grid meshes of about `triangles / meshes`
// triangles each (at most 65,535 vertices), one material with a colour map
// named map_name, texture coordinates on every vertex.
model synthetic_model(uint32_t meshes, uint32_t triangles, const std::string& map_name);

bool save(const std::string& path, const std::vector<uint8_t>& bytes);

// Turns every texture coordinate v of a 3DS file into 1 - v, in place: what
// files written for the library's older reader (which stored 1 - v itself) need
// to show their textures the right way up now. Walks only well-formed chunks.
// Returns the number of coordinates turned.
size_t flip_v(std::vector<uint8_t>& file);

}  // namespace write3ds

#endif
