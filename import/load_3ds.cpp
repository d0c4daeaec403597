// The 3DS reader: a recursive descent over the file's chunk tree that fills a
// model with meshes, vertex sets, faces, material groups and materials, and
// loads every texture map at once. Everything it reports, a trace line per chunk
// header included, goes to the model-data log.
//
// Each chunk reader gets its chunk's body length and returns the body bytes it
// consumed; its caller requires that count to equal the body length. A length
// below the header's 6 bytes, or one that runs past its parent or the end of
// the file, fails the load. The stream is read in large blocks, but every field
// still succeeds or fails where its own fread would.
#include <zox/import.h>
#include <zox/textures.h>

#include "import/block_reader.h"
#include "import/mdata_log.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// A reader's result: the body bytes it consumed, or failed (already logged, or
// silent where a consumed count did not match).
const uint64_t failed = UINT64_MAX;

const size_t name_size = 20;  // 19 characters and the terminator

// The material names read so far, in file order; a material group finds its
// material by the position of the first equal name. Process-wide, emptied at
// the start of a load and released at its end (and when the library unloads).
struct name_table {
    std::vector<char*> names;
    ~name_table() { release(); }
    void release() {
        for (char* n : names) delete[] n;
        names.clear();
    }
    int32_t find(const char* name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (std::strcmp(names[i], name) == 0) return int32_t(i);
        return -1;
    }
};
name_table material_names;

uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

float get_f32(const uint8_t* p) {
    const uint32_t bits = get_u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct chunk_header {
    uint16_t id;
    uint32_t length;
};

// One read of the file into one model.
class reader {
public:
    reader(FILE* file, zox_mdata* model) : in_(file), model_(model) {}

    bool read_file();

private:
    // Reads and traces a chunk header and checks its length against the bytes
    // left in the parent (`room`) and in the file. `who` names the reader in
    // the read-error messages, `len_who` in the length message.
    bool read_header(chunk_header& h, uint64_t room, const char* who, const char* len_who);
    bool skip_body(const chunk_header& h, const char* who);

    // Walks sub-chunks until `consumed` reaches `body`. handle(h, body_len)
    // returns the bytes it consumed, `failed`, or `not_mine` to have the chunk
    // skipped.
    template <class Handler>
    bool walk(uint64_t body, uint64_t& consumed, const char* who, const char* len_who, Handler handle);

    uint64_t read_models(uint64_t body);
    uint64_t read_object(uint64_t body);
    uint64_t read_mesh(uint64_t body);
    uint64_t read_vertices(zox_mesh& mesh);
    uint64_t read_faces(zox_mesh& mesh, uint64_t body);
    uint64_t read_mtrlinfo(zox_mesh& mesh);
    uint64_t read_texcoords(zox_mesh& mesh);
    uint64_t read_material(uint64_t body);
    uint64_t read_map(uint64_t body, int32_t* index);
    uint64_t read_color(uint64_t body, float* rgb, uint16_t* percent, bool* got_percent);
    size_t read_name(char* buf);

    static constexpr uint64_t not_mine = UINT64_MAX - 1;

    block_reader in_;
    zox_mdata* model_;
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
    mdata_logger.log_msg("chunk: %04x, len=%d", h.id, int(h.length));
    const uint64_t size = in_.size();
    const uint64_t file_room = size == UINT64_MAX ? UINT64_MAX : size > start ? size - start : 0;
    if (h.length < 6 || h.length > room || h.length > file_room) {
        mdata_logger.log_msg("%s(): bad chunk length.", len_who);
        return false;
    }
    return true;
}

bool reader::skip_body(const chunk_header& h, const char* who) {
    if (in_.skip(h.length - 6u)) return true;
    mdata_logger.log_msg("%s(): fseek() error.", who);
    return false;
}

template <class Handler>
bool reader::walk(uint64_t body, uint64_t& consumed, const char* who, const char* len_who, Handler handle) {
    while (consumed < body) {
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
        if (h.id == 0x4D4D) {
            total = h.length;
            consumed += 6;
            in_main = true;
        } else if (h.id == 0x3D3D) {
            if (read_models(h.length - 6u) != h.length - 6u) return false;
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
        if (h.id == 0xAFFF) return read_material(b);
        if (h.id == 0x4000) return read_object(b);
        return not_mine;
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_object(uint64_t body) {
    char name[name_size];  // read and dropped
    const size_t got = read_name(name);
    if (got == 0) return failed;
    uint64_t consumed = got;
    const bool ok = walk(body, consumed, "load_3ds_object", "load_3ds_object", [&](const chunk_header& h, uint64_t b) {
        return h.id == 0x4100 ? read_mesh(b) : not_mine;
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_mesh(uint64_t body) {
    zox_mesh mesh;
    mesh.mtl = -1;
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_mesh", "load_3ds_mesh", [&](const chunk_header& h, uint64_t b) {
        if (h.id == 0x4110) return read_vertices(mesh);
        if (h.id == 0x4120) return read_faces(mesh, b);
        if (h.id == 0x4140) return read_texcoords(mesh);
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
    for (uint32_t i = 0; i < n; ++i, p += 12) verts[i].pos = zox_point(get_f32(p), get_f32(p + 4), get_f32(p + 8));
    return 2 + uint64_t(n) * 12;
}

uint64_t reader::read_faces(zox_mesh& mesh, uint64_t body) {
    std::vector<zox_face>().swap(mesh.faces.faces);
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
    const bool ok = walk(body, consumed, "load_3ds_material", "load_3ds_faces", [&](const chunk_header& h, uint64_t) {
        return h.id == 0x4130 ? read_mtrlinfo(mesh) : not_mine;
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_mtrlinfo(zox_mesh& mesh) {
    char name[name_size];
    const size_t got = read_name(name);
    if (got == 0) return failed;
    const int32_t mtl = material_names.find(name);
    const uint8_t* p = in_.take(2);
    const uint32_t n = p ? get_u16(p) : 0;
    if (p) p = in_.take(size_t(n) * 2);  // the group's face numbers: one material per mesh
    if (!p) {
        mdata_logger.log_msg("load_3ds_mtrlinfo(): fread() error.");
        return failed;
    }
    mesh.mtl = mtl;
    return got + 2 + uint64_t(n) * 2;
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
    // none are kept before the first vertex list.
    if (!mesh.frames.empty()) {
        std::vector<zox_vertex>& verts = mesh.frames[0].vertices;
        const uint32_t count = n < verts.size() ? n : uint32_t(verts.size());
        for (uint32_t i = 0; i < count; ++i, p += 8) {
            verts[i].u = get_f32(p);
            verts[i].v = 1.0f - get_f32(p + 4);
        }
    }
    return 2 + uint64_t(n) * 8;
}

uint64_t reader::read_material(uint64_t body) {
    zox_material mat;  // colours, alphas and shininess 0
    mat.tex = mat.bump_tex = -1;
    mat.list = mat.bump_list = mat.ambient_list = uint32_t(-1);
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_material", "load_3ds_material", [&](const chunk_header& h, uint64_t b) {
        uint16_t percent = 0;
        bool got = false;
        switch (h.id) {
        case 0xA000: {
            char* name = new (std::nothrow) char[name_size];
            if (!name) {
                mdata_logger.log_msg("load_3ds_material(): can't allocate new char[20] for temporary material name");
                return failed;
            }
            const size_t n = read_name(name);
            if (n == 0 || n != b) {
                delete[] name;
                return n == 0 ? failed : uint64_t(n);
            }
            material_names.names.push_back(name);
            return uint64_t(n);
        }
        case 0xA010: return read_color(b, mat.ambient, nullptr, nullptr);
        case 0xA020: return read_color(b, mat.diffuse, nullptr, nullptr);
        case 0xA030: return read_color(b, mat.specular, nullptr, nullptr);
        case 0xA040: return read_color(b, nullptr, &percent, &got);
        case 0xA041: {
            const uint64_t r = read_color(b, nullptr, &percent, &got);
            if (got) mat.shininess = float(percent & 0xFF);
            return r;
        }
        case 0xA050: {
            // Not divided by 100: 50 gives 0.99924.
            const uint64_t r = read_color(b, nullptr, &percent, &got);
            if (got) mat.diffuse[3] = 1.0f - float(percent) * (1.0f / 65536.0f);
            return r;
        }
        case 0xA200: return read_map(b, &mat.tex);
        case 0xA230: return read_map(b, &mat.bump_tex);
        default: return not_mine;
        }
    });
    if (!ok) return failed;
    model_->materials.push_back(mat);
    return consumed;
}

uint64_t reader::read_map(uint64_t body, int32_t* index) {
    uint64_t consumed = 0;
    const bool ok = walk(body, consumed, "load_3ds_material", "load_3ds_map", [&](const chunk_header& h, uint64_t b) {
        if (h.id != 0xA300) return not_mine;
        char name[name_size];
        const size_t n = read_name(name);
        if (n == 0) return failed;
        if (n != b) return uint64_t(n);
        unsigned short width = 0, height = 0;
        const unsigned int id = load_texture(name, &width, &height, true, true);
        *index = int32_t(model_->textures.size());
        zox_texture t;
        t.tex_id = id;
        t.width = width;
        t.height = height;
        model_->textures.push_back(t);
        return uint64_t(n);
    });
    return ok ? consumed : failed;
}

uint64_t reader::read_color(uint64_t body, float* rgb, uint16_t* percent, bool* got_percent) {
    // Only 24-bit colours and integer percentages are understood; the lengths
    // of those two are taken as 9 and 8 whatever their headers say.
    uint64_t consumed = 0;
    while (consumed < body) {
        chunk_header h;
        if (!read_header(h, body - consumed, "load_3ds_color", "load_3ds_color")) return failed;
        if (h.id == 0x0011) {
            const uint8_t* p = in_.take(3);
            if (!p) {
                mdata_logger.log_msg("load_3ds_color(): fread() error.");
                return failed;
            }
            if (rgb)
                for (int i = 0; i < 3; ++i) rgb[i] = float(p[i]) * 0.003921569f;
            consumed += 9;
        } else if (h.id == 0x0030) {
            const uint8_t* p = in_.take(2);
            if (!p) {
                mdata_logger.log_msg("load_3ds_color(): fread() error.");
                return failed;
            }
            if (percent) {
                *percent = get_u16(p);
                *got_percent = true;
            }
            consumed += 8;
        } else {
            if (!skip_body(h, "load_3ds_color")) return failed;
            consumed += h.length;
        }
    }
    return consumed;
}

size_t reader::read_name(char* buf) {
    // A name without a terminator in its first 20 bytes is cut to 19 characters.
    for (size_t n = 0; n < name_size;) {
        const uint8_t* p = in_.take(1);
        if (!p) {
            mdata_logger.log_msg("load_3ds_name(): fread() error.");
            return 0;
        }
        buf[n++] = char(*p);
        if (*p == 0) return n;
    }
    buf[name_size - 1] = 0;
    return name_size;
}

// Material indices go by name-table position, which matches the materials only
// when each material has exactly one name and precedes its meshes.
void check_material_indices(zox_mdata* model) {
    for (zox_mesh& m : model->meshes)
        if (m.mtl < -1 || m.mtl >= int32_t(model->materials.size())) m.mtl = -1;
}

}  // namespace

bool load_3ds(const char* fname, const char* tex_path, zox_mdata* model) {
    if (!fname || !tex_path || !model) {
        mdata_logger.log_msg("load_3ds(): null pointer for fname/tex_path/model");
        return false;
    }
    FILE* file = std::fopen(fname, "rb");
    if (!file) {
        mdata_logger.log_msg("load_3ds(): can't open 3ds file %s", fname);
        return false;
    }
    clear_mdata(model);
    model->meshes.clear();  // the emptied entries would come before the file's meshes
    material_names.release();

    bool ok;
    {
        reader r(file, model);
        ok = r.read_file();
    }
    check_material_indices(model);
    std::fclose(file);
    material_names.release();
    return ok;
}
