// zox_lib foundation: the logger and the model records shared by the loaders,
// the renderers, the octree and the terrain.
#ifndef ZOX_FOUNDATION_H
#define ZOX_FOUNDATION_H

#include <zox/export.h>
#include <zox/math.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// zox_logger writes printf-style lines to a text file, one line per call, with
// no time stamp and no flush (the C stream buffers them). A logger without a file
// drops every line. Loggers own their file and cannot be copied.
//
// The library has two logs of its own: zox_logger::logger, "zox_lib_log.txt"
// (every diagnostic of the library but the 3DS reader's), and a private one,
// "zox_mdata_log.txt" (the 3DS reader's chunk trace and failures). Each creates
// (truncates) its file at its first failure line, not before (notes, such as
// the chunk trace, wait in memory until a failure, 64 KiB of them, or the end
// of the program), in the folder named by the environment variable ZOX_LOG_DIR
// when it is set and not empty, else in the working folder; a program that logs
// nothing leaves no file. Only a regular file that is not a link is written:
// anything else there, or a file that cannot be made, turns that log off, said
// once on standard error. With a sink set (zox_set_log_sink) their lines go to
// the sink instead and no file is made.
class ZOX_API zox_logger {
public:
    // No file.
    zox_logger();
    // Opens path with mode "w"; on failure the logger has no file.
    explicit zox_logger(const char* path);
    // One of the library's logs: `source` is what its lines are handed to a sink
    // with (ZOX_LOG_LIBRARY, ZOX_LOG_MODEL); file_name is opened at the first
    // line, as above.
    zox_logger(int source, const char* file_name);
    virtual ~zox_logger();
    zox_logger(const zox_logger&) = delete;
    zox_logger& operator=(const zox_logger&) = delete;

    // Closes the current file, if any, then opens path with mode "w".
    void start_logging(const char* path);
    // Closes the file if one is open, and a log of the library stops waiting
    // for its first line; a second call does nothing.
    void end_logging();
    // Formats like printf into a 1024-byte buffer (longer text is cut) and writes
    // it plus one newline. Does nothing without a file. On a log of the library
    // the line is a failure: zox_last_error returns it afterwards.
    void log_msg(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // log_msg for a line that reports no failure (a trace, a note): it leaves
    // zox_last_error as it was.
    void log_note(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    static zox_logger logger;  // "zox_lib_log.txt"

protected:
    FILE* file;

private:
    void write(bool failure, const char* fmt, va_list args);
    // Makes the file a log of the library waits for and writes the notes held.
    void open_pending();

    static const size_t MAX_HELD_NOTES = 64 * 1024;

    int source_ = -1;                // a log of the library: its sink source; -1 for others
    const char* pending_ = nullptr;  // the file a log of the library opens at its first line
    std::string held_;               // notes written before that file is made
};

// Where the lines of the library go. With a sink, every line of both logs of
// the library and every progress line it would print on standard output is
// handed to fn instead, without its final newline, with its source and `user`;
// no log file is made and nothing is printed. A null fn restores the files and
// standard output. A failure line is recorded before fn sees it, so inside fn
// zox_last_error() equals the line exactly when the line reports a failure.
enum { ZOX_LOG_LIBRARY = 0, ZOX_LOG_MODEL = 1, ZOX_LOG_PROGRESS = 2 };
typedef void (*zox_log_fn)(int source, const char* line, void* user);
ZOX_API void zox_set_log_sink(zox_log_fn fn, void* user);

// The last failure line that a log of the library received, or that the
// library printed as progress (a texture that could not be loaded), without its
// final newline; "" when there was none. Valid until the next failure.
ZOX_API const char* zox_last_error();

// ---------------------------------------------------------------------------
// Model records. Plain data with public fields and a fixed field order; all
// coordinates are in the model's own space. Fields the description calls unset
// are zero after default construction. The arrays are std::vector: contiguous,
// copied deeply, released with their record.

struct zox_mesh;
class zox_unit;

// One vertex, handed to OpenGL as interleaved arrays with a stride of 84 bytes:
// the vertex array at pos, the normal array at normal, texture coordinates at u.
struct ZOX_API zox_vertex {
    zox_point pos;
    float u = 0;            // texture coordinate s
    float v = 0;            // texture coordinate t, 0 at the picture's bottom row (as 3DS files hold it)
    zox_point normal;       // unit vertex normal
    zox_point tangent;      // tangent-space axis along growing u
    zox_point binormal;     // tangent-space axis along growing v
    zox_point ts_light;     // light vector in tangent space (bump drawing)
    zox_point ts_half;      // half-angle vector in tangent space (bump drawing)
    uint32_t ts_stamp = 0;  // frame for which ts_light and ts_half were computed
};

// One vertex set.
struct ZOX_API zox_vertices_array {
    std::vector<zox_vertex> vertices;
};

// One triangle.
struct ZOX_API zox_face {
    uint32_t idx[3] = {0, 0, 0};  // corners in the owning mesh's frames[0], file winding
    uint32_t stamp = 0;           // free for the application (the octree keeps its own stamps)
    zox_mesh* mesh = nullptr;     // owning mesh, not owned; set when the model is prepared
    zox_point center;             // centroid
    zox_point normal;             // unit face normal
    // Smoothing groups, one bit each (the 3DS face list's 0x4150 chunk): a
    // vertex normal averages the faces around it that share a bit with the face
    // at that corner; 0 is a flat face. Read only where the mesh's
    // smoothing_groups is set.
    uint32_t smoothing = 0;
    // Material of the face's material group (index into the model's materials),
    // -1 = the face is in no group. Units draw every mesh with the one material
    // of its mtl: they split a mesh whose faces differ (see zox_unit::load_3ds).
    int32_t mtl = -1;
};

struct ZOX_API zox_faces_array {
    std::vector<zox_face> faces;
};

// Axis-aligned bounding box. radius is half of the largest extent, not the half
// diagonal: an enclosing sphere has radius * 1.732.
struct ZOX_API zox_size {
    zox_point center;
    float radius = 0;
    zox_point min;
    zox_point max;
};

// One material. list, bump_list and ambient_list are display-list names owned by
// the unit; 0 or -1 (as unsigned) means none.
struct ZOX_API zox_material {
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

    // White ambient and diffuse, black specular (a dull surface: no highlight),
    // black opaque emission, shininess 0, no maps, lists 0. The terrain's material,
    // and the one of 3DS faces in no material group.
    static const zox_material DEFAULT_MTL;
};

// A light supplied by the application; pos is in world space and sent as a
// positional light.
struct ZOX_API zox_light {
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    zox_point pos;
    bool user_flag = false;  // the application's; never read by the library
    float range = 0;         // a light not nearer than this to a mesh is never its local light
};

// A texture of a model; tex_id is the texture cache's name, 0 when loading failed.
struct ZOX_API zox_texture {
    uint32_t tex_id = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

struct ZOX_API zox_texcoords {
    uint32_t u = 0;
    uint32_t v = 0;
};

// What one glDrawElements call draws. indices has room for six per face of the
// mesh; it belongs to the mesh but is released by the unit, not by the mesh.
struct ZOX_API zox_draw_buffer {
    uint32_t count = 0;
    uint32_t* indices = nullptr;
};

// One mesh. Every operation of the library uses frames[0] only. Copying a mesh
// copies frames and faces deeply and shares dbuf.indices.
struct ZOX_API zox_mesh {
    std::vector<zox_vertices_array> frames;
    zox_faces_array faces;
    zox_draw_buffer dbuf;
    zox_unit* unit = nullptr;  // owning unit, not owned
    // Index into the model's materials, -1 = none. The 3DS reader sets it to the
    // material of the faces when they all share one (-1 when they differ or are
    // in no group); each face names its own in zox_face::mtl.
    int32_t mtl = 0;
    zox_size size;                                                  // bounding box of frames[0]
    const zox_light* lights[3] = {nullptr, nullptr, nullptr};       // OpenGL lights 1..3
    const zox_light* bump_lights[3] = {nullptr, nullptr, nullptr};  // bump-light candidates
    // What a 3DS file says beside the geometry. The name of the object the mesh
    // belongs to (whole, as the file holds it), by which keyframer nodes place it.
    std::string name;
    // The object's local frame (0x4160) when the file was written, in the
    // coordinates the vertices are stored in: X, Y, Z axis, then origin.
    // Identity when the file has none.
    zox_point local_frame[4] = {zox_point(1, 0, 0), zox_point(0, 1, 0), zox_point(0, 0, 1), zox_point(0, 0, 0)};
    // The file gave every face a smoothing mask (0x4150).
    bool smoothing_groups = false;
};

// One node of a 3DS file's keyframer hierarchy (0xB000), with the first key of
// each track: what places the file's objects at frame 0. Only object nodes
// (0xB002) name meshes; the others (cameras, targets, lights) are kept for the
// placement of the objects that hang below them.
struct ZOX_API zox_node {
    uint16_t kind = 0;                     // chunk id of the node: zox_3ds::AMBIENT_NODE ... SPOT_NODE
    int32_t id = -1;                       // 0xB030; without it, the node's place among the file's nodes
    int32_t parent = -1;                   // id of the parent node (0xB010), -1 = none
    std::string name;                      // 0xB010: the object placed ("$$$DUMMY" for a group)
    std::string instance;                  // 0xB011: tells apart two nodes of one object
    zox_point pivot;                       // 0xB013, in the object's local frame
    zox_point position;                    // first key of 0xB020; (0, 0, 0) without keys
    float angle = 0;                       // first key of 0xB021: radians about axis, 3DS sense
    zox_point axis;                        // (0, 0, 0) without keys: no rotation
    zox_point scale = zox_point(1, 1, 1);  // first key of 0xB022
};

// One model: meshes, materials and textures in file order, and the 3DS
// keyframer's nodes in file order (empty when the file has none).
struct ZOX_API zox_mdata {
    std::vector<zox_mesh> meshes;
    std::vector<zox_material> materials;
    std::vector<zox_texture> textures;
    zox_size size;
    std::vector<zox_node> nodes;
};

// Empties a model in place: every frame's vertices, the faces and the draw
// buffer's index array of every mesh (indices null, count 0), then the materials,
// textures and nodes. The mesh entries stay, empty. A null model is ignored.
ZOX_API void clear_mdata(zox_mdata* model);

#endif
