// The 3DS reader: a recursive descent over the file's chunk tree that fills a
// model with what the file holds: meshes with their vertex sets, faces, each
// face's material group and smoothing mask, texture coordinates and local frame;
// materials; and the keyframer's nodes at their first keys. Every texture map is
// loaded at once. Everything it reports, a trace line per chunk header included,
// goes to the model-data log. What the records mean for drawing (splitting by
// material and smoothing group, placing instances) is the unit's business.
//
// Each chunk reader gets its chunk's body length and returns the body bytes it
// consumed; its caller requires that count to equal the body length. A length
// below the header's 6 bytes, or one that runs past its parent or the end of
// the file, fails the load. The stream is read in large blocks, but every field
// still succeeds or fails where its own fread would.
#include <zox/chunks_3ds.h>
#include <zox/import.h>
#include <zox/textures.h>

#include "foundation/regular_file.h"
#include "import/block_reader.h"
#include "import/mdata_log.h"
#include "textures/texture_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace zox_3ds;

// A reader's result: the body bytes it consumed, or failed (already logged, or
// silent where a consumed count did not match).
const uint64_t failed = UINT64_MAX;

uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float get_f32(const uint8_t* p) {
    const uint32_t bits = get_u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

zox_point get_point(const uint8_t* p) { return zox_point(get_f32(p), get_f32(p + 4), get_f32(p + 8)); }

struct chunk_header {
    uint16_t id;
    uint32_t length;
};

// The trace line of a chunk header, "chunk: %04x, len=%d" of the id and the
// length taken as an int, written out by hand: it is logged for every chunk,
// and formatting it costs more than reading the chunk.
void trace_chunk(uint16_t id, uint32_t length) {
    static const char hex[] = "0123456789abcdef";
    char line[32] = "chunk: ";
    char* p = line + 7;
    for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(id >> shift) & 15];
    for (const char* s = ", len="; *s;) *p++ = *s++;
    // As %d shows int(length): lengths from 2^31 on come out negative.
    uint32_t magnitude = length;
    if (length >= 0x80000000u) {
        *p++ = '-';
        magnitude = 0u - length;
    }
    char digits[10];
    int k = 0;
    do digits[k++] = char('0' + magnitude % 10);
    while ((magnitude /= 10) != 0);
    while (k > 0) *p++ = digits[--k];
    *p = '\0';
    mdata_logger.log_note("%s", line);
}

// A colour or percentage sub-chunk's value, with the rank of the form it came
// in: a material chunk may hold several forms of one value, and 3D Studio's
// own 24-bit colour wins over the linear one, bytes over floats.
struct value_read {
    float rgb[3] = {0, 0, 0};
    int rgb_rank = 0;  // 0: no colour
    float percent = 0;
    bool has_percent = false;
};

// Ranks of the colour forms: 0x0011 > 0x0012 > 0x0010 > 0x0013.
int colour_rank(uint16_t id) {
    switch (id) {
    case COLOR_24:
        return 4;
    case LIN_COLOR_24:
        return 3;
    case COLOR_F:
        return 2;
    case LIN_COLOR_F:
        return 1;
    default:
        return 0;
    }
}

float clamp_percent(float p) { return !(p > 0) ? 0.0f : p > 100 ? 100.0f : p; }

// One read of the file into one model.
class reader {
public:
    reader(FILE* file, zox_mdata* model, std::vector<std::string> texture_dirs)
        : in_(file), model_(model), texture_dirs_(std::move(texture_dirs)) {}

    bool read_file();
    // Gives every face the material its group names, by name (groups may come
    // before their material), and every mesh the material its faces share.
    void resolve_groups();

private:
    // Reads and traces a chunk header and checks its length against the bytes
    // left in the parent (`room`) and in the file. `who` names the reader in
    // the read-error messages, `len_who` in the length message.
    bool read_header(chunk_header& h, uint64_t room, const char* who, const char* len_who);
    bool skip_body(const chunk_header& h, const char* who);
    bool skip_bytes(uint64_t n, const char* who);

    // Walks sub-chunks until `consumed` reaches `body`. handle(h, body_len)
    // returns the bytes it consumed, `failed`, or `not_mine` to have the chunk
    // skipped.
    // With whole_headers a header that the rest of the body cannot hold is a bad
    // length, found before reading past the body.
    template <class Handler>
    bool walk(uint64_t body, uint64_t& consumed, const char* who, const char* len_who, Handler handle,
              bool whole_headers = false);

    uint64_t read_models(uint64_t body);
    uint64_t read_object(uint64_t body);
    uint64_t read_mesh(uint64_t body, const std::string& object);
    uint64_t read_vertices(zox_mesh& mesh);
    uint64_t read_faces(zox_mesh& mesh, std::vector<std::string>& groups, uint64_t body);
    uint64_t read_mtrlinfo(zox_mesh& mesh, std::vector<std::string>& groups, uint64_t body);
    uint64_t read_smoothing(zox_mesh& mesh, uint64_t body);
    uint64_t read_texcoords(zox_mesh& mesh);
    uint64_t read_local_frame(zox_mesh& mesh, uint64_t body);
    uint64_t read_material(uint64_t body);
    // A map chunk: its file names, each loaded (a bump map as one, at its
    // amount), the last one's index stored in *index.
    uint64_t read_map(uint64_t body, int32_t* index, bool bump);
    uint64_t read_color(uint64_t body, value_read& out);
    uint64_t read_keyframes(uint64_t body);
    uint64_t read_node(uint16_t kind, uint64_t body);
    uint64_t read_first_key(uint64_t body, int values, float* out, bool& got);
    // A zero-terminated string of at most `room` bytes, whole. Returns the bytes
    // read, the terminator included; 0 (logged) when the file ends first or the
    // string runs past `room`.
    size_t read_name(std::string& out, uint64_t room);

    static constexpr uint64_t not_mine = UINT64_MAX - 1;

    block_reader in_;
    zox_mdata* model_;
    std::vector<std::string> texture_dirs_;
    // The name of each material, in step with model_->materials ("" for a
    // material without a name chunk; the last one when it has several).
    std::vector<std::string> material_names_;
    // Per mesh of model_->meshes, the names of its material groups; until
    // resolve_groups a face's mtl is the position of its group here, -1 none.
    std::vector<std::vector<std::string>> mesh_groups_;
};

bool reader::read_header(chunk_header& h, uint64_t room, const char* who, const char* len_who) {
    const uint64_t start = in_.position();
    const uint8_t* p = in_.take(6);
    if (!p) {
        mdata_logger.log_msg("%s(): fread() error.", who);
        return false;
    }
    h.id = get_u16(p);
    h.length = get_u32(p + 2);
    trace_chunk(h.id, h.length);
    // A file of another kind (a PNG, a glTF binary, text) is not an empty
    // model: the first chunk of a 3DS file is its main chunk (or, in files
    // without one, the model data itself).
    if (start == 0 && h.id != MAIN && h.id != MODEL) {
        mdata_logger.log_msg("load_3ds(): not a 3DS file: its first chunk is %04x, not the main chunk 4d4d",
                             unsigned(h.id));
        return false;
    }
    const uint64_t size = in_.size();
    const uint64_t file_room = size == UINT64_MAX ? UINT64_MAX : size > start ? size - start : 0;
    if (!chunk_length_fits(h.length, std::min(room, file_room))) {
        mdata_logger.log_msg("%s(): bad chunk length.", len_who);
        return false;
    }
    return true;
}

bool reader::skip_body(const chunk_header& h, const char* who) { return skip_bytes(h.length - 6u, who); }

bool reader::skip_bytes(uint64_t n, const char* who) {
    if (in_.skip(n)) return true;
    mdata_logger.log_msg("%s(): fseek() error.", who);
    return false;
}

template <class Handler>
bool reader::walk(uint64_t body, uint64_t& consumed, const char* who, const char* len_who, Handler handle,
                  bool whole_headers) {
    while (consumed < body) {
        if (whole_headers && body - consumed < 6) {
            mdata_logger.log_msg("%s(): bad chunk length.", len_who);
            return false;
        }
        chunk_header h;
        if (!read_header(h, body - consumed, who, len_who)) return false;
        const uint64_t r = handle(h, uint64_t(h.length) - 6);
        if (r == not_mine) {
            if (!skip_body(h, who)) return false;
        } else if (r != uint64_t(h.length) - 6) {
            return false;  // the reader failed, or consumed more or less than its body
        }
        consumed += h.length;
    }
    return true;
}

bool reader::read_file() {
    // Before the main chunk only the file bounds a chunk; after it, the main
    // chunk's length bounds the whole read.
    uint64_t total = 1, consumed = 0;
    bool in_main = false;
    while (consumed < total) {
        chunk_header h;
        if (!read_header(h, in_main ? total - consumed : UINT64_MAX, "load_3ds", "load_3ds")) return false;
        if (h.id == MAIN) {
            total = h.length;
            consumed += 6;
            in_main = true;
        } else if (h.id == MODEL) {
            if (read_models(h.length - 6u) != h.length - 6u) return false;
            consumed += h.length;
        } else if (h.id == KEYFRAMES && in_main) {
            // Broken keyframe data costs the placement of the objects, not the
            // model: its nodes are dropped and the read goes on after it.
            const uint64_t end = in_.position() + (h.length - 6u);
            const size_t nodes = model_->nodes.size();
            if (read_keyframes(h.length - 6u) != h.length - 6u) {
                if (in_.position() > end || !in_.skip(end - in_.position())) {
                    mdata_logger.log_msg("load_3ds(): fseek() error.");
                    return false;
                }
                model_->nodes.resize(nodes);
                mdata_logger.log_msg("load_3ds(): keyframe data dropped.");
            }
            consumed += h.length;
        } else {
            if (!skip_body(h, "load_3ds")) return false;
            consumed += h.length;
        }
    }
    return true;
}

uint64_t reader::read_models(uint64_t body) {
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_models", "load_3ds_models", [&](const chunk_header& h, uint64_t b) {
        if (h.id == MATERIAL) return read_material(b);
        if (h.id == OBJECT) return read_object(b);
        return not_mine;
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_object(uint64_t body) {
    std::string name;
    const size_t got = read_name(name, body);
    if (got == 0) return failed;
    uint64_t consumed = got;
    const bool ok = walk(body, consumed, "load_3ds_object", "load_3ds_object", [&](const chunk_header& h, uint64_t b) {
        return h.id == TRIMESH ? read_mesh(b, name) : not_mine;
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_mesh(uint64_t body, const std::string& object) {
    zox_mesh mesh;
    mesh.mtl = -1;
    mesh.name = object;
    std::vector<std::string> groups;
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_mesh", "load_3ds_mesh", [&](const chunk_header& h, uint64_t b) {
        if (h.id == VERTICES) return read_vertices(mesh);
        if (h.id == FACES) return read_faces(mesh, groups, b);
        if (h.id == TEXCOORDS) return read_texcoords(mesh);
        if (h.id == MESH_MATRIX) return read_local_frame(mesh, b);
        return not_mine;
    });
    if (!ok) return failed;
    // Faces index the first vertex set; a mesh whose faces point elsewhere
    // would send every later user out of bounds.
    const uint32_t nverts = mesh.frames.empty() ? 0 : uint32_t(mesh.frames[0].vertices.size());
    for (const zox_face& f : mesh.faces.faces)
        if (f.idx[0] >= nverts || f.idx[1] >= nverts || f.idx[2] >= nverts) {
            mdata_logger.log_msg("load_3ds_mesh(): face index out of range.");
            return failed;
        }
    model_->meshes.push_back(std::move(mesh));
    mesh_groups_.push_back(std::move(groups));
    return consumed;
}

uint64_t reader::read_vertices(zox_mesh& mesh) {
    const uint8_t* p = in_.take(2);
    const uint32_t n = p ? get_u16(p) : 0;
    if (p) p = in_.take(size_t(n) * 12);
    if (!p) {
        mdata_logger.log_msg("load_3ds_vertices(): fread() error.");
        return failed;
    }
    mesh.frames.emplace_back();
    std::vector<zox_vertex>& verts = mesh.frames.back().vertices;
    verts.resize(n);
    for (uint32_t i = 0; i < n; ++i, p += 12) verts[i].pos = get_point(p);
    return 2 + uint64_t(n) * 12;
}

uint64_t reader::read_faces(zox_mesh& mesh, std::vector<std::string>& groups, uint64_t body) {
    // A second face list replaces the first, with its groups and smoothing.
    std::vector<zox_face>().swap(mesh.faces.faces);
    groups.clear();
    mesh.smoothing_groups = false;
    const uint8_t* p = in_.take(2);
    const uint32_t n = p ? get_u16(p) : 0;
    if (p) p = in_.take(size_t(n) * 8);
    if (!p) {
        mdata_logger.log_msg("load_3ds_faces(): fread() error.");
        return failed;
    }
    std::vector<zox_face>& faces = mesh.faces.faces;
    faces.resize(n);
    for (uint32_t i = 0; i < n; ++i, p += 8) {
        faces[i].idx[0] = get_u16(p);
        faces[i].idx[1] = get_u16(p + 2);
        faces[i].idx[2] = get_u16(p + 4);
    }
    uint64_t consumed = 2 + uint64_t(n) * 8;
    // The face list's sub-chunks report under the material reader's name.
    const bool ok = walk(body, consumed, "load_3ds_material", "load_3ds_faces", [&](const chunk_header& h, uint64_t b) {
        if (h.id == FACE_MATERIAL) return read_mtrlinfo(mesh, groups, b);
        if (h.id == SMOOTHING) return read_smoothing(mesh, b);
        return not_mine;
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_mtrlinfo(zox_mesh& mesh, std::vector<std::string>& groups, uint64_t body) {
    std::string name;
    const size_t got = read_name(name, body);
    if (got == 0) return failed;
    const uint8_t* p = in_.take(2);
    const uint32_t n = p ? get_u16(p) : 0;
    if (p) p = in_.take(size_t(n) * 2);
    if (!p) {
        mdata_logger.log_msg("load_3ds_mtrlinfo(): fread() error.");
        return failed;
    }
    // A face listed by two groups takes the later; a face number past the
    // face list names no face.
    const int32_t group = int32_t(groups.size());
    groups.push_back(name);
    std::vector<zox_face>& faces = mesh.faces.faces;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t f = get_u16(p + 2 * i);
        if (f < faces.size()) faces[f].mtl = group;
    }
    return got + 2 + uint64_t(n) * 2;
}

uint64_t reader::read_smoothing(zox_mesh& mesh, uint64_t body) {
    // One 32-bit mask per face, in face order; a short chunk leaves the faces
    // past its end at 0 (flat), spare bytes are passed over.
    std::vector<zox_face>& faces = mesh.faces.faces;
    const uint64_t n = std::min<uint64_t>(faces.size(), body / 4);
    const uint8_t* p = in_.take(size_t(n) * 4);
    if (!p) {
        mdata_logger.log_msg("load_3ds_faces(): fread() error.");
        return failed;
    }
    for (uint64_t i = 0; i < n; ++i) faces[i].smoothing = get_u32(p + 4 * i);
    if (!skip_bytes(body - n * 4, "load_3ds_material")) return failed;
    mesh.smoothing_groups = true;
    return body;
}

uint64_t reader::read_texcoords(zox_mesh& mesh) {
    const uint8_t* p = in_.take(2);
    const uint32_t n = p ? get_u16(p) : 0;
    if (p) p = in_.take(size_t(n) * 8);
    if (!p) {
        mdata_logger.log_msg("load_3ds_texcoords(): fread() error.");
        return failed;
    }
    // Only vertices that exist take coordinates: extra ones are dropped, and
    // none are kept before the first vertex list. v is kept as stored: 3DS
    // files, like OpenGL, put v = 0 at the picture's bottom row.
    if (!mesh.frames.empty()) {
        std::vector<zox_vertex>& verts = mesh.frames[0].vertices;
        const uint32_t count = n < verts.size() ? n : uint32_t(verts.size());
        for (uint32_t i = 0; i < count; ++i, p += 8) {
            verts[i].u = get_f32(p);
            verts[i].v = get_f32(p + 4);
        }
    }
    return 2 + uint64_t(n) * 8;
}

uint64_t reader::read_local_frame(zox_mesh& mesh, uint64_t body) {
    // Four rows of three floats: the X, Y and Z axes, then the origin. A chunk
    // too short for them is skipped like an unknown one.
    if (body < 48) return not_mine;
    const uint8_t* p = in_.take(48);
    if (!p) {
        mdata_logger.log_msg("load_3ds_mesh(): fread() error.");
        return failed;
    }
    for (int i = 0; i < 4; ++i) mesh.local_frame[i] = get_point(p + 12 * i);
    if (!skip_bytes(body - 48, "load_3ds_mesh")) return failed;
    return body;
}

uint64_t reader::read_material(uint64_t body) {
    zox_material mat;  // colours, alphas and shininess 0
    mat.tex = mat.bump_tex = -1;
    mat.list = mat.bump_list = mat.ambient_list = uint32_t(-1);
    std::string name;
    // What a material says without the chunk: opaque, 10% shininess, no
    // highlight strength (the defaults other readers agree on).
    float transparency = 0, shininess = 10, strength = 0;
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_material", "load_3ds_material",
                         [&](const chunk_header& h, uint64_t b) {
                             value_read v;
                             uint64_t r = 0;
                             switch (h.id) {
                             case MAT_NAME: {
                                 const size_t n = read_name(name, b);
                                 return n == 0 ? failed : uint64_t(n);
                             }
                             case MAT_AMBIENT:
                             case MAT_DIFFUSE:
                             case MAT_SPECULAR:
                                 r = read_color(b, v);
                                 if (r != failed && v.rgb_rank) {
                                     float* rgb = h.id == MAT_AMBIENT   ? mat.ambient
                                                  : h.id == MAT_DIFFUSE ? mat.diffuse
                                                                        : mat.specular;
                                     for (int i = 0; i < 3; ++i) rgb[i] = v.rgb[i];
                                 }
                                 return r;
                             case MAT_SHININESS:
                             case MAT_SHIN_STRENGTH:
                             case MAT_TRANSPARENCY:
                                 r = read_color(b, v);
                                 if (r != failed && v.has_percent)
                                     (h.id == MAT_SHININESS       ? shininess
                                      : h.id == MAT_SHIN_STRENGTH ? strength
                                                                  : transparency) = v.percent;
                                 return r;
                             case MAT_COLOR_MAP:
                                 return read_map(b, &mat.tex, false);
                             case MAT_BUMP_MAP:
                                 return read_map(b, &mat.bump_tex, true);
                             default:
                                 return not_mine;
                             }
                         });
    if (!ok) return failed;
    mat.diffuse[3] = 1.0f - clamp_percent(transparency) / 100.0f;
    // The exponent grows with the shininess percentage as 2^(percent / 10), up
    // to OpenGL's limit; the strength scales the highlight's colour.
    const float exponent = std::pow(2.0f, clamp_percent(shininess) / 10.0f);
    mat.shininess = exponent < 128.0f ? exponent : 128.0f;
    const float k = !(strength > 0) ? 0.0f : strength / 100.0f;
    for (int i = 0; i < 3; ++i) mat.specular[i] *= k;
    model_->materials.push_back(mat);
    material_names_.push_back(name);
    return consumed;
}

uint64_t reader::read_map(uint64_t body, int32_t* index, bool bump) {
    // The file names are loaded once the whole map is read: a bump map's
    // amount may follow its name. Every name adds a texture; the last is the
    // map's.
    std::vector<std::string> names;
    float amount = 100;  // a bump map at full strength when the file says nothing
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_material", "load_3ds_map", [&](const chunk_header& h, uint64_t b) {
        if ((h.id == PERCENT_INT && b >= 2) || (h.id == PERCENT_F && b >= 4)) {
            const uint8_t* p = in_.take(h.id == PERCENT_INT ? 2 : 4);
            if (!p) {
                mdata_logger.log_msg("load_3ds_material(): fread() error.");
                return failed;
            }
            // Signed: a negative amount turns bumps into dents. A float is a
            // fraction, as in read_color.
            const float a = h.id == PERCENT_INT ? float(int16_t(get_u16(p))) : get_f32(p) * 100.0f;
            if (a == a) amount = a;
            return skip_bytes(b - (h.id == PERCENT_INT ? 2 : 4), "load_3ds_material") ? b : failed;
        }
        if (h.id != MAP_NAME) return not_mine;
        std::string name;
        const size_t n = read_name(name, b);
        if (n == 0) return failed;
        if (n != b) return uint64_t(n);
        names.push_back(name);
        return uint64_t(n);
    });
    if (!ok) return failed;
    for (const std::string& name : names) {
        unsigned short width = 0, height = 0;
        const unsigned int id = bump ? load_bump_texture_in(name.c_str(), texture_dirs_, amount, &width, &height, true,
                                                            true)
                                     : load_texture_in(name.c_str(), texture_dirs_, &width, &height, true, true);
        *index = int32_t(model_->textures.size());
        zox_texture t;
        t.tex_id = id;
        t.width = width;
        t.height = height;
        model_->textures.push_back(t);
    }
    return consumed;
}

uint64_t reader::read_color(uint64_t body, value_read& out) {
    // Colours as bytes (0x0011, 0x0012) or floats (0x0010, 0x0013), and
    // percentages as an integer (0x0030, 0 to 100) or a float (0x0031, a
    // fraction: 0.5 is 50%, as assimp, Blender and Irrlicht read it). The
    // length of each is taken as its value's whatever its header says.
    uint64_t consumed = 0;
    while (consumed < body) {
        chunk_header h;
        if (!read_header(h, body - consumed, "load_3ds_color", "load_3ds_color")) return failed;
        const int rank = colour_rank(h.id);
        const size_t size = rank == 4 || rank == 3 ? 3
                            : rank                 ? 12
                            : h.id == PERCENT_INT  ? 2
                            : h.id == PERCENT_F    ? 4
                                                   : 0;
        if (size == 0) {
            if (!skip_body(h, "load_3ds_color")) return failed;
            consumed += h.length;
            continue;
        }
        const uint8_t* p = in_.take(size);
        if (!p) {
            mdata_logger.log_msg("load_3ds_color(): fread() error.");
            return failed;
        }
        if (rank > out.rgb_rank) {
            out.rgb_rank = rank;
            for (int i = 0; i < 3; ++i) out.rgb[i] = size == 3 ? float(p[i]) * 0.003921569f : get_f32(p + 4 * i);
        } else if (!rank) {
            out.percent = h.id == PERCENT_INT ? float(get_u16(p)) : get_f32(p) * 100.0f;
            out.has_percent = true;
        }
        consumed += 6 + size;
    }
    return consumed;
}

uint64_t reader::read_keyframes(uint64_t body) {
    uint64_t consumed = 0;
    const bool ok = walk(
        body, consumed, "load_3ds_keyframes", "load_3ds_keyframes",
        [&](const chunk_header& h, uint64_t b) {
            // Ambient, object, camera, camera target, light, spot, spot target.
            return h.id >= AMBIENT_NODE && h.id <= SPOT_NODE ? read_node(h.id, b) : not_mine;
        },
        true);
    return ok ? consumed : failed;
}

uint64_t reader::read_node(uint16_t kind, uint64_t body) {
    zox_node node;
    node.kind = kind;
    node.id = int32_t(model_->nodes.size());  // what parents call a node without an id chunk
    uint64_t consumed = 0;
    const bool ok = walk(
        body, consumed, "load_3ds_keyframes", "load_3ds_keyframes",
        [&](const chunk_header& h, uint64_t b) {
            bool got = false;
            float v[4];
            switch (h.id) {
            case NODE_HEADER: {  // name, two flag words, the parent's id
                const size_t n = read_name(node.name, b);
                if (n == 0) return failed;
                if (b - n < 6) return uint64_t(n);  // too short: fails as a mismatch
                const uint8_t* p = in_.take(6);
                if (!p) {
                    mdata_logger.log_msg("load_3ds_keyframes(): fread() error.");
                    return failed;
                }
                const uint16_t parent = get_u16(p + 4);
                node.parent = parent == 0xFFFF ? -1 : int32_t(parent);
                return n + 6 == b ? b : skip_bytes(b - n - 6, "load_3ds_keyframes") ? b : failed;
            }
            case INSTANCE_NAME: {
                const size_t n = read_name(node.instance, b);
                return n == 0 ? failed : uint64_t(n);
            }
            case PIVOT:
            case NODE_ID: {
                const size_t need = h.id == PIVOT ? 12 : 2;
                if (b < need) return not_mine;
                const uint8_t* p = in_.take(need);
                if (!p) {
                    mdata_logger.log_msg("load_3ds_keyframes(): fread() error.");
                    return failed;
                }
                if (h.id == PIVOT)
                    node.pivot = get_point(p);
                else
                    node.id = get_u16(p);
                return b == need || skip_bytes(b - need, "load_3ds_keyframes") ? b : failed;
            }
            case POS_TRACK:
            case SCALE_TRACK: {
                const uint64_t r = read_first_key(b, 3, v, got);
                if (got) (h.id == POS_TRACK ? node.position : node.scale) = zox_point(v[0], v[1], v[2]);
                return r;
            }
            case ROT_TRACK: {
                const uint64_t r = read_first_key(b, 4, v, got);
                if (got) {
                    node.angle = v[0];
                    node.axis = zox_point(v[1], v[2], v[3]);
                }
                return r;
            }
            default:
                return not_mine;
            }
        },
        true);
    if (!ok) return failed;
    model_->nodes.push_back(node);
    return consumed;
}

uint64_t reader::read_first_key(uint64_t body, int values, float* out, bool& got) {
    // A track: flags, two unused words, the key count; then each key's frame,
    // its flags, one float per flag bit 0..4 (tension, continuity, bias, ease to,
    // ease from), and the value. Only the first key is read: frame 0 holds it
    // (or the track starts later and holds it until then). A track too short for
    // what it announces gives no key and leaves the value as it was.
    got = false;
    const size_t head = 14;
    if (body >= head + 6) {
        const uint8_t* p = in_.take(head + 6);
        if (!p) {
            mdata_logger.log_msg("load_3ds_keyframes(): fread() error.");
            return failed;
        }
        const uint32_t keys = get_u32(p + 10);
        const uint16_t flags = get_u16(p + head + 4);
        size_t extra = 0;
        for (int bit = 0; bit < 5; ++bit)
            if (flags & (1u << bit)) extra += 4;
        const size_t rest = extra + 4 * size_t(values);
        uint64_t used = head + 6;
        if (keys > 0 && body - used >= rest) {
            const uint8_t* q = in_.take(rest);
            if (!q) {
                mdata_logger.log_msg("load_3ds_keyframes(): fread() error.");
                return failed;
            }
            for (int i = 0; i < values; ++i) out[i] = get_f32(q + extra + 4 * i);
            got = true;
            used += rest;
        }
        return body == used || skip_bytes(body - used, "load_3ds_keyframes") ? body : failed;
    }
    return skip_bytes(body, "load_3ds_keyframes") ? body : failed;
}

size_t reader::read_name(std::string& out, uint64_t room) {
    out.clear();
    for (uint64_t n = 0;;) {
        // A string cut by the end of its chunk; where the file ends there too,
        // reading on is what fails.
        if (n == room && in_.position() != in_.size()) {
            mdata_logger.log_msg("load_3ds_name(): name runs past its chunk.");
            return 0;
        }
        const uint8_t* p = in_.take(1);
        if (!p) {
            mdata_logger.log_msg("load_3ds_name(): fread() error.");
            return 0;
        }
        ++n;
        if (*p == 0) return size_t(n);
        out.push_back(char(*p));
    }
}

void reader::resolve_groups() {
    // The first material of each name.
    std::unordered_map<std::string, int32_t> by_name;
    for (size_t i = 0; i < material_names_.size(); ++i) by_name.emplace(material_names_[i], int32_t(i));
    std::vector<int32_t> material_of;
    for (size_t m = 0; m < model_->meshes.size() && m < mesh_groups_.size(); ++m) {
        const std::vector<std::string>& groups = mesh_groups_[m];
        material_of.assign(groups.size(), -1);
        for (size_t g = 0; g < groups.size(); ++g) {
            const auto found = by_name.find(groups[g]);
            if (found != by_name.end()) material_of[g] = found->second;
        }
        zox_mesh& mesh = model_->meshes[m];
        bool same = true;
        for (zox_face& f : mesh.faces.faces) {
            f.mtl = f.mtl >= 0 && size_t(f.mtl) < material_of.size() ? material_of[size_t(f.mtl)] : -1;
            same = same && f.mtl == mesh.faces.faces[0].mtl;
        }
        mesh.mtl = same && !mesh.faces.faces.empty() ? mesh.faces.faces[0].mtl : -1;
    }
}

}  // namespace

bool load_3ds(const char* fname, const char* tex_path, zox_mdata* model) {
    if (!fname || !tex_path || !model) {
        mdata_logger.log_msg("load_3ds(): null pointer for fname/tex_path/model");
        return false;
    }
    bool not_regular = false;
    FILE* file = zox_files::fopen_regular(fname, &not_regular);
    if (!file) {
        if (not_regular)
            mdata_logger.log_msg("load_3ds(): %s is not a regular file", fname);
        else
            mdata_logger.log_msg("load_3ds(): can't open 3ds file %s", fname);
        return false;
    }
    // The reader reads in blocks of its own: a stream buffer would only add an
    // allocation, a copy and a query of the file per load.
    std::setvbuf(file, nullptr, _IONBF, 0);
    clear_mdata(model);
    model->meshes.clear();  // the emptied entries would come before the file's meshes

    bool ok;
    {
        const texture_search_scope one_listing_per_folder;
        reader r(file, model, model_texture_dirs(fname, tex_path));
        ok = r.read_file();
        r.resolve_groups();
    }
    std::fclose(file);
    return ok;
}
