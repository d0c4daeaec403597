/*
 * Builds 3DS files in memory and saves them. A chunk_writer appends to one byte buffer and keeps a
 * stack of open chunks, so begin and end calls must nest and pair up before take() hands the
 * buffer over. write_model passes one writer through write_material, write_object and write_node,
 * each of which closes whatever it opens. synthetic_model supplies a model of waved grids to feed
 * it, while flip_v goes the other way and walks the chunks of a finished file to edit it in place.
 */
#include "write3ds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace write3ds {

size_t chunk_writer::begin(uint16_t id) {
    const size_t at = bytes_.size();
    u16(id);
    u32(0);
    // The index is taken before the push below, so it names the header about to be added. An index
    // stays valid when headers_ grows, where a pointer would not.
    open_.push_back(headers_.size());
    headers_.push_back({at, id, 0});
    return at;
}

// The length runs from the chunk's id to the end of the buffer, so it covers the 6 header bytes
// and all nested chunks; an empty chunk gets 6.
void chunk_writer::end() {
    if (open_.empty()) throw std::logic_error("write3ds: end() without begin()");
    end_with_length(uint32_t(bytes_.size() - headers_[open_.back()].offset));
}

// Only the four length bytes change. The buffer keeps its size, so a parent closed later by end()
// still measures the bytes really written.
void chunk_writer::end_with_length(uint32_t length) {
    if (open_.empty()) throw std::logic_error("write3ds: end() without begin()");
    header& h = headers_[open_.back()];
    open_.pop_back();
    h.length = length;
    // Skips the two id bytes; a length of 258 is then stored as 02 01 00 00.
    const size_t at = h.offset + 2;
    for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(length >> (8 * i));
}

void chunk_writer::u8(uint8_t v) { bytes_.push_back(v); }

void chunk_writer::u16(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
}

void chunk_writer::u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

// Copies the bit pattern rather than converting the value: 1.0f becomes 0x3F800000, stored as 00
// 00 80 3F.
void chunk_writer::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void chunk_writer::str(const std::string& s) {
    raw(s.data(), s.size());
    u8(0);
}

void chunk_writer::raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void chunk_writer::str_chunk(uint16_t id, const std::string& s) {
    begin(id);
    str(s);
    end();
}

// The first end() closes the colour chunk at 9 bytes, the second its parent at 15, as the inner
// bytes count for both.
void chunk_writer::color24_chunk(uint16_t id, uint8_t r, uint8_t g, uint8_t b) {
    begin(id);
    begin(COLOR_24);
    u8(r);
    u8(g);
    u8(b);
    end();
    end();
}

void chunk_writer::color_f_chunk(uint16_t id, float r, float g, float b) {
    begin(id);
    begin(COLOR_F);
    f32(r);
    f32(g);
    f32(b);
    end();
    end();
}

void chunk_writer::percent_f_chunk(uint16_t id, float percent) {
    begin(id);
    begin(PERCENT_F);
    f32(percent / 100.0f);
    end();
    end();
}

void chunk_writer::percent_chunk(uint16_t id, uint16_t percent) {
    begin(id);
    begin(PERCENT_INT);
    u16(percent);
    end();
    end();
}

// The swap hands the bytes over without copying them. headers_ is kept, and its offsets refer to
// the returned buffer.
std::vector<uint8_t> chunk_writer::take() {
    if (!open_.empty()) throw std::logic_error("write3ds: take() with open chunks");
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
}

void write_material(chunk_writer& w, const material& m) {
    w.begin(MATERIAL);
    if (!m.name.empty()) w.str_chunk(MAT_NAME, m.name);
    // A null pointer marks a colour the material lacks, and the loop skips it.
    const std::pair<uint16_t, const rgb*> colours[3] = {{MAT_AMBIENT, m.has_ambient ? &m.ambient : nullptr},
                                                        {MAT_DIFFUSE, m.has_diffuse ? &m.diffuse : nullptr},
                                                        {MAT_SPECULAR, m.has_specular ? &m.specular : nullptr}};
    for (const auto& c : colours) {
        if (!c.second) continue;
        if (m.float_values)
            w.color_f_chunk(c.first, c.second->r / 255.0f, c.second->g / 255.0f, c.second->b / 255.0f);
        else
            w.color24_chunk(c.first, c.second->r, c.second->g, c.second->b);
    }
    const std::pair<uint16_t, int> percents[3] = {{MAT_SHININESS, m.shininess},
                                                  {MAT_SHIN_STRENGTH, m.shin_strength},
                                                  {MAT_TRANSPARENCY, m.transparency}};
    for (const auto& p : percents) {
        // Zero is a real percentage and is written; only negative values mean absent.
        if (p.second < 0) continue;
        if (m.float_values)
            w.percent_f_chunk(p.first, float(p.second));
        else
            w.percent_chunk(p.first, uint16_t(p.second));
    }
    const std::pair<uint16_t, const std::string*> maps[2] = {{MAT_COLOR_MAP, &m.map}, {MAT_BUMP_MAP, &m.bump_map}};
    for (const auto& map : maps) {
        if (map.second->empty()) continue;
        w.begin(map.first);
        // The map's strength, as modellers write it first.
        const bool bump = map.first == MAT_BUMP_MAP;
        // A colour map always gets a strength of 100; only a bump map can go without one.
        if (!bump || m.bump_amount_written) {
            const int amount = bump ? m.bump_amount : 100;
            if (m.float_values) {
                w.begin(PERCENT_F);
                w.f32(float(amount) / 100.0f);
            } else {
                w.begin(PERCENT_INT);
                // Keeps a negative amount as 16-bit two's complement: -50 is written as 0xFFCE.
                w.u16(uint16_t(int16_t(amount)));
            }
            w.end();
        }
        w.str_chunk(MAP_NAME, *map.second);
        w.end();
    }
    w.end();
}

void write_object(chunk_writer& w, const mesh& m) {
    w.begin(OBJECT);
    // The name sits bare in the chunk's body, ahead of the nested chunks, which is why flip_v_in
    // has to step over it before it recurses.
    w.str(m.object);
    w.begin(TRIMESH);
    w.begin(VERTICES);
    w.u16(uint16_t(m.positions.size() / 3));
    w.raw(m.positions.data(), m.positions.size() * sizeof(float));  // little-endian hosts only
    w.end();
    if (m.has_frame) {
        w.begin(MESH_MATRIX);
        w.raw(m.frame, sizeof m.frame);
        w.end();
    }
    if (!m.texcoords.empty()) {
        w.begin(TEXCOORDS);
        w.u16(uint16_t(m.texcoords.size() / 2));
        w.raw(m.texcoords.data(), m.texcoords.size() * sizeof(float));
        w.end();
    }
    if (m.has_faces) {
        w.begin(FACES);
        const size_t n = m.faces.size() / 3;
        w.u16(uint16_t(n));
        for (size_t f = 0; f < n; ++f) {
            w.u16(m.faces[3 * f]);
            w.u16(m.faces[3 * f + 1]);
            w.u16(m.faces[3 * f + 2]);
            w.u16(7);  // edge visibility flags
        }
        // Material groups and smoothing masks are nested inside FACES, after the face list, so
        // they must be written before its end(). This group lists every face by index, from 0 to n
        // - 1.
        if (!m.material.empty()) {
            w.begin(FACE_MATERIAL);
            w.str(m.material);
            w.u16(uint16_t(n));
            for (size_t f = 0; f < n; ++f) w.u16(uint16_t(f));
            w.end();
        }
        for (const group& g : m.groups) {
            w.begin(FACE_MATERIAL);
            w.str(g.material);
            w.u16(uint16_t(g.faces.size()));
            for (uint16_t f : g.faces) w.u16(f);
            w.end();
        }
        // No count is written with the masks, so the vector must hold exactly one per face.
        if (!m.smoothing.empty()) {
            w.begin(SMOOTHING);
            for (uint32_t s : m.smoothing) w.u32(s);
            w.end();
        }
        w.end();
    }
    w.end();
    w.end();
}

namespace {

// A track of one key at frame 0 holding `values` floats.
void one_key_track(chunk_writer& w, uint16_t id, const float* values, int count) {
    // Twenty bytes precede the values, so a track of three floats makes a chunk of 6 + 20 + 12 =
    // 38 bytes.
    w.begin(id);
    w.u16(0);  // flags
    w.u32(0);
    w.u32(0);
    w.u32(1);  // keys
    w.u32(0);  // frame
    w.u16(0);  // no tension, continuity, bias or easing
    for (int i = 0; i < count; ++i) w.f32(values[i]);
    w.end();
}

}  // namespace

void write_node(chunk_writer& w, const node& n) {
    w.begin(n.kind);
    if (n.id >= 0) {
        w.begin(NODE_ID);
        w.u16(uint16_t(n.id));
        w.end();
    }
    w.begin(NODE_HEADER);
    w.str(n.name);
    w.u16(0x4000);
    w.u16(0);
    w.u16(n.parent < 0 ? 0xFFFF : uint16_t(n.parent));
    w.end();
    if (!n.instance.empty()) w.str_chunk(INSTANCE_NAME, n.instance);
    if (n.kind == OBJECT_NODE) {
        w.begin(PIVOT);
        for (float p : n.pivot) w.f32(p);
        w.end();
    }
    if (n.tracks) {
        one_key_track(w, POS_TRACK, n.position, 3);
        // Nodes of other kinds get a position track only.
        if (n.kind == OBJECT_NODE) {
            const float rot[4] = {n.angle, n.axis[0], n.axis[1], n.axis[2]};
            one_key_track(w, ROT_TRACK, rot, 4);
            one_key_track(w, SCALE_TRACK, n.scale, 3);
        }
    }
    w.end();
}

std::vector<uint8_t> write_model(const model& m) {
    chunk_writer w;
    w.begin(MAIN);
    w.begin(VERSION);
    w.u32(3);
    w.end();
    w.begin(MODEL);
    w.begin(MESH_VERSION);
    w.u32(3);
    w.end();
    for (const material& mat : m.materials) write_material(w, mat);
    for (const mesh& me : m.meshes) write_object(w, me);
    // Closes MODEL first, so that KEYFRAMES becomes its sibling inside MAIN.
    w.end();
    if (!m.nodes.empty()) {
        w.begin(KEYFRAMES);
        for (const node& n : m.nodes) write_node(w, n);
        w.end();
    }
    w.end();
    return w.take();
}

void add_grid_faces(mesh& m, uint32_t s) {
    for (uint32_t y = 0; y < s; ++y)
        for (uint32_t x = 0; x < s; ++x) {
            // a and b are neighbours in one row, c and d the vertices above them. With s = 2, cell
            // (1, 0) has a = 1, b = 2, c = 4, d = 5 and gives triangles 1, 2, 5 and 1, 5, 4.
            // Indices count from 0, so the grid's vertices must come first in the mesh.
            const uint16_t a = uint16_t(y * (s + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + s + 1),
                           d = uint16_t(c + 1);
            m.faces.insert(m.faces.end(), {a, b, d, a, d, c});
        }
}

// s must not be 0, as the coordinates are divided by it. Vertices are pushed row by row, the order
// add_grid_faces counts on.
mesh grid_mesh(const std::string& object, const std::string& material, uint32_t s, float x0, float y0) {
    mesh me;
    me.object = object;
    me.material = material;
    for (uint32_t y = 0; y <= s; ++y)
        for (uint32_t x = 0; x <= s; ++x) {
            const float fx = float(x) / float(s), fy = float(y) / float(s);
            me.positions.push_back(fx * 100.0f + x0);
            me.positions.push_back(fy * 100.0f + y0);
            me.positions.push_back(5.0f * std::sin(fx * 12.0f) * std::cos(fy * 9.0f));
            me.texcoords.push_back(fx);
            me.texcoords.push_back(fy);
        }
    add_grid_faces(me, s);
    return me;
}

model synthetic_model(uint32_t meshes, uint32_t triangles, const std::string& map_name) {
    model out;
    material mat;
    mat.name = "synthetic";
    mat.has_ambient = mat.has_diffuse = mat.has_specular = true;
    mat.ambient = {40, 40, 40};
    mat.diffuse = {200, 180, 160};
    mat.specular = {255, 255, 255};
    mat.shininess = 30;
    mat.map = map_name;
    out.materials.push_back(mat);

    // A square grid of s x s cells (2 s^2 triangles) per mesh, s + 1 vertices a side.
    const uint32_t per_mesh = meshes ? triangles / meshes : 0;
    // Two triangles fill a cell, so the side is the root of half the triangles, rounded down. The
    // default 1,600,000 / 32 = 50,000 gives s = 158 and 49,928 triangles a mesh. The loop below
    // caps s at 254, since 255 * 255 vertices fit the limit and 256 * 256 do not.
    uint32_t s = uint32_t(std::sqrt(per_mesh / 2.0));
    while (s > 1 && (s + 1) * (s + 1) > 65535) --s;
    // Even a request for no triangles yields one cell, which also keeps grid_mesh from dividing by
    // zero.
    if (s < 1) s = 1;
    for (uint32_t k = 0; k < meshes; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "grid%u", k);
        // Eight grids to a row, 110 units apart, leaving gaps of 10: grid 9 starts at (110, 110).
        out.meshes.push_back(grid_mesh(name, mat.name, s, float(k % 8) * 110.0f, float(k / 8) * 110.0f));
    }
    return out;
}

namespace {

// Handles the sibling chunks in [at, end) and calls itself for containers. A refused length ends
// the walk at this level only; the caller goes on after the parent's own length.
size_t flip_v_in(std::vector<uint8_t>& b, size_t at, size_t end) {
    size_t turned = 0;
    while (end - at >= 6) {
        const uint16_t id = uint16_t(b[at] | b[at + 1] << 8);
        uint32_t len;
        std::memcpy(&len, &b[at + 2], 4);
        if (!chunk_length_fits(len, end - at)) break;
        size_t body = at + 6;
        const size_t stop = at + len;
        if (id == OBJECT)
            while (body < stop && b[body++] != 0) {}
        // Only the containers on the way to TEXCOORDS are entered; other chunks are stepped over
        // whole.
        if (id == MAIN || id == MODEL || id == OBJECT || id == TRIMESH) turned += flip_v_in(b, body, stop);
        if (id == TEXCOORDS && stop - body >= 2) {
            // The stored count is limited to the pairs that fit: a count of 100 in a body of 18
            // bytes gives (18 - 2) / 8 = 2.
            const size_t n = std::min<size_t>(size_t(b[body] | b[body + 1] << 8), (stop - body - 2) / 8);
            for (size_t i = 0; i < n; ++i) {
                // Skips the 2-byte count, i pairs of 8 bytes and the 4 bytes of u. The address may
                // be unaligned, hence memcpy.
                uint8_t* v = &b[body + 2 + 8 * i + 4];
                float f;
                std::memcpy(&f, v, 4);
                f = 1.0f - f;
                std::memcpy(v, &f, 4);
            }
            turned += n;
        }
        at = stop;
    }
    return turned;
}

}  // namespace

size_t flip_v(std::vector<uint8_t>& file) { return flip_v_in(file, 0, file.size()); }

bool save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // The result is kept so that the file is closed even after a short write. fclose counts too,
    // because buffered bytes may fail to reach the disk only then.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace write3ds
