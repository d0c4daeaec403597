/*
 * Walks the nested chunks of a 3DS file held in memory and records what it meets in an
 * inspected_file. survey_3ds clears the result and starts the walker at the top level; below that,
 * the container kinds have methods that step through their sub-chunks with next and hand the kinds
 * they know one level down. Offsets count from the start of the one buffer, and next keeps a
 * child's end within its parent's. The first fault stops the walk by passing false upward; meshes
 * and materials finished before it stay in the result, the one being read is dropped.
 */
#include "chunk_survey.h"

#include <zox/chunks_3ds.h>

#include <cstdio>

using namespace zox_3ds;

namespace {

struct map_kind {
    uint16_t id;
    const char* name;
};

// The walk descends into the map kinds listed here, and map_kind_name takes its words from the
// same rows, so a kind added here is both collected and named.
const map_kind map_kinds[] = {
    {MAT_COLOR_MAP, "colour map"},
    {MAT_BUMP_MAP, "bump map"},
    {MAT_SECOND_MAP, "second texture map"},
    {MAT_OPACITY_MAP, "opacity map"},
    {MAT_SPECULAR_MAP, "specular map"},
    {MAT_SHININESS_MAP, "shininess map"},
    {MAT_SELF_ILLUM_MAP, "self-illumination map"},
    {MAT_REFLECTION_MAP, "reflection map"},
    {MAT_COLOR_MASK, "texture mask"},
    {MAT_SECOND_MASK, "second texture mask"},
    {MAT_OPACITY_MASK, "opacity mask"},
    {MAT_BUMP_MASK, "bump mask"},
    {MAT_SHININESS_MASK, "shininess mask"},
    {MAT_SPECULAR_MASK, "specular mask"},
    {MAT_SELF_ILLUM_MASK, "self-illumination mask"},
    {MAT_REFLECTION_MASK, "reflection mask"},
};

bool is_map(uint16_t id) {
    for (const map_kind& k : map_kinds)
        if (k.id == id) return true;
    return false;
}

class walker {
public:
    walker(const uint8_t* data, size_t size, inspected_file& out) : p_(data), size_(size), out_(out) {}

    void file();

private:
    struct chunk {
        uint16_t id;
        size_t body;  // offset of the body
        size_t end;   // offset just past the chunk
    };

    // Next chunk in [at, end); false (with the problem noted) when its header
    // does not fit or its length is below 6 or runs past end.
    bool next(size_t& at, size_t end, chunk& c);
    // Low byte first, with no bounds check: the caller must know that at + 1 is inside the buffer.
    // The bytes 10 41 give 0x4110.
    uint16_t u16(size_t at) const { return uint16_t(p_[at] | p_[at + 1] << 8); }
    // A zero-terminated string, whole. Returns the bytes taken, 0 when it runs
    // past end.
    size_t name(size_t at, size_t end, std::string& s) const;
    void problem(size_t at, const char* what);

    bool models(size_t at, size_t end);
    bool object(size_t at, size_t end);
    bool mesh(size_t at, size_t end, const std::string& object);
    bool faces(size_t at, size_t end, inspected_mesh& m);
    bool material(size_t at, size_t end);
    bool keyframes(size_t at, size_t end);
    bool value(size_t at, size_t end, const char* what, bool colour, inspected_material& m);
    bool map(size_t at, size_t end, uint16_t id, inspected_material& m);

    const uint8_t* p_;
    size_t size_;
    inspected_file& out_;
};

void walker::problem(size_t at, const char* what) {
    // The first fault is kept, so the offset shown is the place where the walk really stopped.
    if (!out_.problem.empty()) return;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s at byte %zu", what, at);
    out_.problem = buf;
}

bool walker::next(size_t& at, size_t end, chunk& c) {
    // The subtraction is unsigned and needs at <= end; the callers' loops make sure of it by
    // testing at < end before they call.
    if (end - at < 6) {
        problem(at, "a chunk header runs past its parent");
        return false;
    }
    c.id = u16(at);
    const uint32_t len = uint32_t(p_[at + 2]) | uint32_t(p_[at + 3]) << 8 | uint32_t(p_[at + 4]) << 16 |
                         uint32_t(p_[at + 5]) << 24;
    // A length of at least 6 also guarantees progress, since the cursor then moves forward on each
    // call. With at = 100, end = 150 and a length of 20, the body starts at 106 and the cursor
    // moves on to 120.
    if (!chunk_length_fits(len, end - at)) {
        problem(at, "a chunk length is below 6 or runs past its parent");
        return false;
    }
    c.body = at + 6;
    c.end = at + len;
    at = c.end;
    return true;
}

// The count includes the terminator, so "Box" returns 4 and an empty string returns 1; that leaves
// 0 free to mean failure. On failure s still holds the characters read so far.
size_t walker::name(size_t at, size_t end, std::string& s) const {
    s.clear();
    for (size_t n = 0; at + n < end; ++n) {
        const char ch = char(p_[at + n]);
        if (ch == 0) return n + 1;
        s += ch;
    }
    return 0;
}

void walker::file() {
    // As in the library: a main chunk's sub-chunks are read on the top level,
    // and a file that does not start with one ends after its first chunk.
    size_t at = 0, end = size_;
    bool in_main = false;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return;
        if (c.id == MAIN) {
            // Descends without recursion: the cursor goes back to the body and end shrinks to the
            // main chunk's own. In a file of 1000 bytes whose main chunk has length 800, the walk
            // goes on from 6 to 800 and ignores the rest.
            at = c.body;
            end = c.end;
            in_main = true;
            continue;
        }
        // next has already moved at past this chunk, so the loop ends after this pass, while the
        // chunk itself is still handled below.
        if (!in_main) end = at;
        if (c.id == MODEL) {
            if (!models(c.body, c.end)) return;
        } else if (c.id == KEYFRAMES) {
            // The 6 adds the header back to the body length. The sum is taken before the descent,
            // so it also covers a chunk in which the walk then fails.
            out_.keyframe_bytes += c.end - c.body + 6;
            if (!keyframes(c.body, c.end)) return;
        }
    }
}

bool walker::models(size_t at, size_t end) {
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        if (c.id == MATERIAL && !material(c.body, c.end)) return false;
        if (c.id == OBJECT && !object(c.body, c.end)) return false;
    }
    return true;
}

bool walker::object(size_t at, size_t end) {
    std::string obj;
    const size_t n = name(at, end, obj);
    if (n == 0) {
        problem(at, "an object name runs past its chunk");
        return false;
    }
    at += n;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        // An object with two mesh chunks yields two meshes under the same name.
        if (c.id == TRIMESH && !mesh(c.body, c.end, obj)) return false;
        if (c.id == LIGHT) ++out_.lights;
        if (c.id == CAMERA) ++out_.cameras;
    }
    return true;
}

bool walker::mesh(size_t at, size_t end, const std::string& object) {
    inspected_mesh m;
    m.object = object;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        if (c.id == VERTICES) ++m.vertex_sets;
        if (c.id == MESH_MATRIX) m.local_frame = true;
        if (c.id == FACES && !faces(c.body, c.end, m)) return false;
    }
    out_.meshes.push_back(m);
    return true;
}

bool walker::faces(size_t at, size_t end, inspected_mesh& m) {
    // A later face list replaces the earlier one, with its groups.
    m.groups.clear();
    m.smoothing = false;
    if (end - at < 2) {
        problem(at, "a face list is cut short");
        return false;
    }
    m.faces = u16(at);
    // A face takes 8 bytes after the 2-byte count, and the division rounds down so that a partial
    // face does not count. A body of 25 bytes has room for (25 - 2) / 8 = 2 faces, so a count of 3
    // fails.
    if ((end - at - 2) / 8 < m.faces) {
        problem(at, "a face list is cut short");
        return false;
    }
    at += 2 + size_t(m.faces) * 8;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        if (c.id == SMOOTHING) m.smoothing = true;
        if (c.id != FACE_MATERIAL) continue;
        inspected_group g;
        const size_t n = name(c.body, c.end, g.material);
        // name takes no more bytes than the chunk has, so the subtraction cannot wrap. The two
        // bytes it asks for are the face count read below; the face list behind that count is not
        // looked at.
        if (n == 0 || c.end - c.body - n < 2) {
            problem(c.body, "a material group is cut short");
            return false;
        }
        g.faces = u16(c.body + n);
        m.groups.push_back(g);
    }
    return true;
}

bool walker::material(size_t at, size_t end) {
    inspected_material m;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        bool ok = true;
        switch (c.id) {
        case MAT_NAME:
            if (name(c.body, c.end, m.name) == 0) {
                problem(c.body, "a material name runs past its chunk");
                ok = false;
            }
            break;
        case MAT_AMBIENT:
            ok = value(c.body, c.end, "ambient colour", true, m);
            break;
        case MAT_DIFFUSE:
            ok = value(c.body, c.end, "diffuse colour", true, m);
            break;
        case MAT_SPECULAR:
            ok = value(c.body, c.end, "specular colour", true, m);
            break;
        case MAT_SHININESS:
            ok = value(c.body, c.end, "shininess", false, m);
            break;
        case MAT_SHIN_STRENGTH:
            ok = value(c.body, c.end, "shininess strength", false, m);
            break;
        case MAT_TRANSPARENCY:
            ok = value(c.body, c.end, "transparency", false, m);
            break;
        default:
            if (is_map(c.id)) ok = map(c.body, c.end, c.id, m);
        }
        if (!ok) return false;
    }
    out_.materials.push_back(m);
    return true;
}

// The library reads colours as bytes or floats (0x0010 to 0x0013) and
// percentages as an integer or a float (0x0030, 0x0031); a value held in no
// such chunk keeps the library's default.
bool walker::value(size_t at, size_t end, const char* what, bool colour, inspected_material& m) {
    bool readable = false, any = false;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        any = true;
        // The conditional splits the whole test: a colour needs an id in the colour range, other
        // values need one of the two percentage ids.
        if (colour ? c.id >= COLOR_F && c.id <= LIN_COLOR_F : c.id == PERCENT_INT || c.id == PERCENT_F) readable = true;
    }
    // One readable sub-chunk is enough, whatever else stands beside it. A diffuse colour holding
    // just 0x0030 is recorded as skipped; one that also holds 0x0011 is not, nor is a chunk
    // without sub-chunks.
    if (any && !readable) m.skipped_values.push_back(what);
    return true;
}

// The object nodes and the objects they name, and whether any track holds more
// than the first key (an animation the library does not play).
bool walker::keyframes(size_t at, size_t end) {
    while (at < end) {
        chunk node;
        if (!next(at, end, node)) return false;
        if (node.id < AMBIENT_NODE || node.id > SPOT_NODE) continue;
        // The inner walk has its own cursor, because next has already set at to the following
        // node.
        for (size_t in = node.body; in < node.end;) {
            chunk c;
            if (!next(in, node.end, c)) return false;
            if (c.id == NODE_HEADER && node.id == OBJECT_NODE) {
                std::string object;
                if (name(c.body, c.end, object) == 0) {
                    problem(c.body, "a node name runs past its chunk");
                    return false;
                }
                out_.object_nodes.push_back(object);
            }
            // A track's key count follows its flags and two unused words.
            if (c.id >= POS_TRACK && c.id <= HIDE_TRACK && c.end - c.body >= 14) {
                const uint32_t keys = uint32_t(p_[c.body + 10]) | uint32_t(p_[c.body + 11]) << 8 |
                                      uint32_t(p_[c.body + 12]) << 16 | uint32_t(p_[c.body + 13]) << 24;
                if (keys > 1) out_.animated = true;
            }
        }
    }
    return true;
}

bool walker::map(size_t at, size_t end, uint16_t id, inspected_material& m) {
    bool named = false;
    while (at < end) {
        chunk c;
        if (!next(at, end, c)) return false;
        if (c.id != MAP_NAME) continue;
        inspected_map mp{id, std::string()};
        if (name(c.body, c.end, mp.name) == 0) {
            problem(c.body, "a map name runs past its chunk");
            return false;
        }
        m.maps.push_back(mp);
        named = true;
    }
    // A map chunk without a name still gets an entry, so the report can say that the map is there.
    // Several name chunks give one entry each.
    if (!named) m.maps.push_back(inspected_map{id, std::string()});
    return true;
}

}  // namespace

void survey_3ds(const uint8_t* data, size_t size, inspected_file& out) {
    out = inspected_file();
    // A null buffer counts as an empty file: the loop never runs and the result stays empty, with
    // no problem noted.
    if (!data) size = 0;
    walker(data, size, out).file();
}

const char* map_kind_name(uint16_t id) {
    for (const map_kind& k : map_kinds)
        if (k.id == id) return k.name;
    return "map";
}

bool map_is_used(uint16_t id) { return id == MAT_COLOR_MAP || id == MAT_BUMP_MAP; }
