// zox_lib foundation: the logger and the model records shared by the loaders,
// the renderers, the octree and the terrain.
#ifndef ZOX_FOUNDATION_H
#define ZOX_FOUNDATION_H

#include <zox/math.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// ---------------------------------------------------------------------------
// zox_logger writes printf-style lines to a text file, one line per call, with
// no time stamp and no flush (the C stream buffers them). A logger without a file
// drops every line. Loggers own their file and cannot be copied.
//
// Two process-wide loggers exist from the moment the library is loaded:
// zox_logger::logger writes "zox_lib_log.txt" (every diagnostic of the library
// but the 3DS reader's), and a private one writes "zox_mdata_log.txt" (the 3DS
// reader's chunk trace and failures). Both truncate their file in the working
// directory at load; a failed open is silent.
class zox_logger {
public:
    // No file.
    zox_logger();
    // Opens path with mode "w"; on failure the logger has no file.
    explicit zox_logger(const char* path);
    virtual ~zox_logger();
    zox_logger(const zox_logger&) = delete;
    zox_logger& operator=(const zox_logger&) = delete;

    // Closes the current file, if any, then opens path with mode "w".
    void start_logging(const char* path);
    // Closes the file if one is open; a second call does nothing.
    void end_logging();
    // Formats like printf into a 1024-byte buffer (longer text is cut) and writes
    // it plus one newline. Does nothing without a file.
    void log_msg(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    static zox_logger logger;  // "zox_lib_log.txt"

protected:
    FILE* file;
};

// ---------------------------------------------------------------------------
// Model records. Plain data with public fields and a fixed field order; all
// coordinates are in the model's own space. Fields the description calls unset
// are zero after default construction. The arrays are std::vector: contiguous,
// copied deeply, released with their record.

struct zox_mesh;
class zox_unit;

// One vertex, handed to OpenGL as interleaved arrays with a stride of 84 bytes:
// the vertex array at pos, the normal array at normal, texture coordinates at u.
struct zox_vertex {
    zox_point pos;
    float u = 0;          // texture coordinate s
    float v = 0;          // texture coordinate t (the 3DS reader stores 1 - v)
    zox_point normal;     // unit vertex normal
    zox_point tangent;    // tangent-space axis along growing u
    zox_point binormal;   // tangent-space axis along growing v
    zox_point ts_light;   // light vector in tangent space (bump drawing)
    zox_point ts_half;    // half-angle vector in tangent space (bump drawing)
    uint32_t ts_stamp = 0;  // frame for which ts_light and ts_half were computed
};

// One vertex set.
struct zox_vertices_array {
    std::vector<zox_vertex> vertices;
};

// One triangle.
struct zox_face {
    uint32_t idx[3] = {0, 0, 0};  // corners in the owning mesh's frames[0], file winding
    uint32_t stamp = 0;           // frame in which the octree last queued this face
    zox_mesh* mesh = nullptr;     // owning mesh, not owned; set when the model is prepared
    zox_point center;             // centroid
    zox_point normal;             // unit face normal
};

struct zox_faces_array {
    std::vector<zox_face> faces;
};

// Axis-aligned bounding box. radius is half of the largest extent, not the half
// diagonal: an enclosing sphere has radius * 1.732.
struct zox_size {
    zox_point center;
    float radius = 0;
    zox_point min;
    zox_point max;
};

// One material. list, bump_list and ambient_list are display-list names owned by
// the unit; 0 or -1 (as unsigned) means none.
struct zox_material {
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float emission[4] = {0, 0, 0, 0};
    float shininess = 0;
    int32_t tex = 0;       // index of the colour map in the model's textures, -1 = none
    int32_t bump_tex = 0;  // index of the bump (normal) map, -1 = none
    uint32_t list = 0;
    uint32_t bump_list = 0;
    uint32_t ambient_list = 0;

    // White ambient, diffuse and specular, black opaque emission, shininess 0,
    // no maps, lists 0.
    static const zox_material DEFAULT_MTL;
};

// A light supplied by the application; pos is in world space and sent as a
// positional light.
struct zox_light {
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    zox_point pos;
    bool user_flag = false;  // the application's; never read by the library
    float range = 0;         // a light not nearer than this to a mesh is never its local light
};

// A texture of a model; tex_id is the texture cache's name, 0 when loading failed.
struct zox_texture {
    uint32_t tex_id = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

struct zox_texcoords {
    uint32_t u = 0;
    uint32_t v = 0;
};

// What one glDrawElements call draws. indices has room for six per face of the
// mesh; it belongs to the mesh but is released by the unit, not by the mesh.
struct zox_draw_buffer {
    uint32_t count = 0;
    uint32_t* indices = nullptr;
};

// One mesh. Every operation of the library uses frames[0] only. Copying a mesh
// copies frames and faces deeply and shares dbuf.indices.
struct zox_mesh {
    std::vector<zox_vertices_array> frames;
    zox_faces_array faces;
    zox_draw_buffer dbuf;
    zox_unit* unit = nullptr;  // owning unit, not owned
    int32_t mtl = 0;           // index into the model's materials, -1 = none
    zox_size size;             // bounding box of frames[0]
    const zox_light* lights[3] = {nullptr, nullptr, nullptr};       // OpenGL lights 1..3
    const zox_light* bump_lights[3] = {nullptr, nullptr, nullptr};  // bump-light candidates
};

// One model: meshes, materials and textures in file order.
struct zox_mdata {
    std::vector<zox_mesh> meshes;
    std::vector<zox_material> materials;
    std::vector<zox_texture> textures;
    zox_size size;
};

// Empties a model in place: every frame's vertices, the faces and the draw
// buffer's index array of every mesh (indices null, count 0), then the materials
// and textures. The mesh entries stay, empty. A null model is ignored.
void clear_mdata(zox_mdata* model);

#endif
