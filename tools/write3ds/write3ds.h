// A small 3DS writer of the project's own: fixtures for tests and fuzz seeds,
// and large synthetic files for benchmarks. Chunks are written into a byte
// buffer; lengths are patched when a chunk ends, or set to any value on purpose.
#ifndef ZOX_TOOLS_WRITE3DS_H
#define ZOX_TOOLS_WRITE3DS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace write3ds {

// Chunk ids, named after what they hold.
enum chunk_id : uint16_t {
    MAIN = 0x4D4D,
    VERSION = 0x0002,
    MODEL = 0x3D3D,
    MESH_VERSION = 0x3D3E,
    MATERIAL = 0xAFFF,
    MAT_NAME = 0xA000,
    MAT_AMBIENT = 0xA010,
    MAT_DIFFUSE = 0xA020,
    MAT_SPECULAR = 0xA030,
    MAT_SHININESS = 0xA040,
    MAT_SHIN_STRENGTH = 0xA041,
    MAT_TRANSPARENCY = 0xA050,
    MAT_COLOR_MAP = 0xA200,
    MAT_BUMP_MAP = 0xA230,
    MAP_NAME = 0xA300,
    COLOR_F = 0x0010,
    COLOR_24 = 0x0011,
    LIN_COLOR_24 = 0x0012,
    PERCENT_INT = 0x0030,
    PERCENT_F = 0x0031,
    OBJECT = 0x4000,
    TRIMESH = 0x4100,
    VERTICES = 0x4110,
    FACES = 0x4120,
    FACE_MATERIAL = 0x4130,
    TEXCOORDS = 0x4140,
    MESH_MATRIX = 0x4160,
    LIGHT = 0x4600,
    CAMERA = 0x4700,
    KEYFRAMES = 0xB000,
};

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
    void percent_chunk(uint16_t id, uint16_t percent);                // id { 0x0030 }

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
    std::string name;                      // "" = no name chunk
    bool has_ambient = false, has_diffuse = false, has_specular = false;
    rgb ambient{0, 0, 0}, diffuse{0, 0, 0}, specular{0, 0, 0};
    int shininess = -1;                    // 0xA040 percentage
    int shin_strength = -1;                // 0xA041 percentage
    int transparency = -1;                 // 0xA050 percentage
    std::string map;                       // colour map file name
    std::string bump_map;                  // bump map file name
};

struct mesh {
    std::string object = "obj";
    std::vector<float> positions;   // x, y, z per vertex
    std::vector<float> texcoords;   // u, v per vertex; empty = no chunk
    std::vector<uint16_t> faces;    // a, b, c per face
    std::string material;           // material group name; "" = none
    bool has_faces = true;          // write a face list even when there are no faces
};

struct model {
    std::vector<material> materials;
    std::vector<mesh> meshes;
};

void write_material(chunk_writer& w, const material& m);
void write_object(chunk_writer& w, const mesh& m);
// MAIN { VERSION, MODEL { MESH_VERSION, materials, objects } }.
std::vector<uint8_t> write_model(const model& m);

// A large textured model: `meshes` grid meshes of about `triangles / meshes`
// triangles each (at most 65,535 vertices), one material with a colour map
// named map_name, texture coordinates on every vertex.
// A gently waved square grid of s x s cells (2 s^2 triangles, (s + 1)^2
// vertices with texture coordinates 0..1) of 100 x 100 units with its corner at
// (x0, y0, 0), named `object` and drawn with `material`.
mesh grid_mesh(const std::string& object, const std::string& material, uint32_t s, float x0,
               float y0);

model synthetic_model(uint32_t meshes, uint32_t triangles, const std::string& map_name);

bool save(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace write3ds

#endif
