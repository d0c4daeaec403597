// The glTF 2.0 reader: tinygltf parses the JSON (or the .glb container) with
// its own file access replaced, so that buffers come only from regular files of
// bounded size named inside the model's folder, and with its image decoding
// replaced by keeping the encoded bytes, which the texture loader decodes with
// the header checks it applies to files. Every node's primitives become meshes
// placed at the node's world transform.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include "foundation/regular_file.h"
#include "import/mdata_log.h"
#include "import/model_readers.h"
#include "textures/texture_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Passed to the file callbacks as their void* user argument. The object has to outlive the load
// calls, which read it through that pointer.
struct fs_rules {
    std::string folder;  // the model's folder, as tinygltf joins it to a URI
};

// tinygltf joins the model's folder and the URI; only a URI that passes the
// path rules, joined to that folder, is let through.
bool uri_of(const std::string& path, const fs_rules& rules, std::string* uri) {
    // The slash belongs to the prefix, so with folder "models/a" the path "models/a/tex/b.bin"
    // yields "tex/b.bin", while "models/ab/b.bin" doesn't match and is refused.
    const std::string prefix = rules.folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    *uri = path.substr(prefix.size());
    return model_relative_name_ok(*uri);
}

// Called by tinygltf before it reads a file. It applies the same folder rule as read_whole_file,
// so a refused path looks like a missing file and nothing about it is probed with stat().
bool file_exists(const std::string& path, void* user) {
    std::string uri;
    if (!uri_of(path, *static_cast<fs_rules*>(user), &uri)) {
        mdata_logger.log_msg("load_gltf(): \"%s\" refused: outside the model's folder", path.c_str());
        return false;
    }
    struct stat st;
    // A folder or a device counts as absent, in line with the reader, which takes regular files
    // only.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path comes back unchanged: no home folder or environment variable is expanded, so the text
// checked by uri_of() is the text that gets opened.
std::string expand_path(const std::string& path, void*) { return path; }

// Loads a buffer file for tinygltf. A refusal or a failed read is appended to err, if there is
// one, and load_gltf_file() logs that text once the whole parse has failed.
bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    std::string uri, why;
    if (!uri_of(path, *static_cast<fs_rules*>(user), &uri)) {
        if (err) *err += "refused: outside the model's folder: " + path + "\n";
        return false;
    }
    if (!read_regular_file(path.c_str(), ZOX_MODEL_MAX_BYTES, *out, &why)) {
        if (err) *err += path + " " + why + "\n";
        return false;
    }
    return true;
}

// Completes the callback set. Any attempt to write fails with a message instead of touching the
// disk.
bool write_whole_file(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "the reader writes nothing\n";
    return false;
}

// Keeps a data URI image's encoded bytes for the texture loader. An image in a
// buffer view is read later, with its bounds checked: tinygltf hands over the
// view's bytes without checking that the view lies inside its buffer.
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    // Returning true leaves the image's bytes empty, which later sends texture() to the buffer
    // view branch.
    if (image->bufferView >= 0) return true;
    // The sign is tested before the cast, because a negative int turned into size_t would become a
    // huge number.
    if (size < 0 || size_t(size) > ZOX_MODEL_MAX_BYTES) return false;
    image->image.assign(bytes, bytes + size);
    // Marks the bytes as still encoded rather than decoded pixels. texture() tells this case by
    // the byte vector not being empty.
    image->as_is = true;
    return true;
}

// A 4x4 transform for column vectors: the element at row r, column c is m[c * 4 + r], so a
// translation sits in m[12], m[13] and m[14]. It is kept in double so that long chains of nodes
// lose little before the final cast to float.
struct mat4 {
    double m[16];  // column-major, as glTF stores it
    static mat4 identity() {
        mat4 r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
        return r;
    }
    // The product applies b first and this matrix second, which is why place_node() writes parent
    // * local.
    mat4 operator*(const mat4& b) const {
        mat4 r{};
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * b.m[c * 4 + k];
                r.m[c * 4 + row] = s;
            }
        return r;
    }
    // Determinant of the upper left 3x3 part; translation has no say in it. Its sign tells whether
    // the transform mirrors: a scale of (-1, 1, 1) gives -1, while (-1, -1, 1) gives 1 and is just
    // a rotation.
    double det3() const {
        return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
               m[8] * (m[1] * m[6] - m[5] * m[2]);
    }
};

// Builds a node's transform relative to its parent. A full 16-number matrix wins over the separate
// parts. A part with an unexpected number of values, including none, stays identity.
mat4 local_matrix(const tinygltf::Node& n) {
    mat4 r = mat4::identity();
    if (n.matrix.size() == 16) {
        for (int i = 0; i < 16; ++i) r.m[i] = n.matrix[size_t(i)];
        return r;
    }
    mat4 t = mat4::identity(), q = mat4::identity(), s = mat4::identity();
    if (n.translation.size() == 3)
        for (int i = 0; i < 3; ++i) t.m[12 + i] = n.translation[size_t(i)];
    if (n.rotation.size() == 4) {
        double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
        // The length is taken once, before the divisions change x to w. Without normalizing, a
        // quaternion that isn't of unit length would add scale or shear. One of length zero is
        // left as zeros, and the formulas below then give the identity.
        const double len = std::sqrt(x * x + y * y + z * z + w * w);
        if (len > 0) x /= len, y /= len, z /= len, w /= len;
        // Columns 0, 1 and 2 of the rotation. A quarter turn about z has z = w = 0.7071, so m[0] =
        // 1 - 2 * 0.5 = 0 and m[1] = 2 * 0.5 = 1: the x axis lands on y.
        q.m[0] = 1 - 2 * (y * y + z * z);
        q.m[1] = 2 * (x * y + z * w);
        q.m[2] = 2 * (x * z - y * w);
        q.m[4] = 2 * (x * y - z * w);
        q.m[5] = 1 - 2 * (x * x + z * z);
        q.m[6] = 2 * (y * z + x * w);
        q.m[8] = 2 * (x * z + y * w);
        q.m[9] = 2 * (y * z - x * w);
        q.m[10] = 1 - 2 * (x * x + y * y);
    }
    // The diagonal entries are 0, 5 and 10, hence the step of 5.
    if (n.scale.size() == 3)
        for (int i = 0; i < 3; ++i) s.m[5 * i] = n.scale[size_t(i)];
    // Scale acts first, then rotation, then translation. Another order would stretch along turned
    // axes or scale the offset.
    return t * q * s;
}

// An accessor's elements where they lie in their buffer (checked to lie inside
// it): component c of element i as a float, or element i as an index.
struct accessor_view {
    // Points into the model's own buffer, so a view is valid only while the tinygltf::Model lives
    // and its buffers aren't resized. It stays null for an empty accessor, and count is then 0.
    const unsigned char* base = nullptr;
    size_t count = 0;
    // Bytes from one element to the next; larger than the element when attributes are interleaved.
    size_t stride = 0;
    int comp = 0;
    int comp_size = 0;

    // Neither i nor c is checked here: the caller stays below count and below the width it gave to
    // float_view(). Integer components are scaled to 0..1 or -1..1, so the byte 255 reads as 1.0.
    float value(size_t i, int c) const {
        const unsigned char* p = base + i * stride + size_t(c * comp_size);
        switch (comp) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            // Copied rather than read through a cast pointer, as the element may lie at an address
            // not aligned for its type.
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return *p / 255.0f;
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            // The signed range has one more negative value than positive: -128 / 127 is about
            // -1.008, so the result is held at -1. The short case below does the same for -32768.
            return std::max(int8_t(*p) / 127.0f, -1.0f);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return u / 65535.0f;
        }
        default: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return std::max(v / 32767.0f, -1.0f);
        }
        }
    }
    // Widens a 1, 2 or 4 byte index to 32 bits. The size alone decides how it is read, and i has
    // to be below count.
    uint32_t index(size_t i) const {
        const unsigned char* p = base + i * stride;
        if (comp_size == 1) return *p;
        if (comp_size == 2) {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return u;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
};

// Turns a parsed model into the library's records. It keeps references to the model and the folder
// list and the bare fname pointer, so all of them have to outlive it. The counters aren't reset
// between calls, so one object serves one read().
class gltf_reader {
public:
    gltf_reader(const char* fname, const tinygltf::Model& g, const std::vector<std::string>& dirs, zox_mdata* model)
        : fname_(fname), g_(g), dirs_(dirs), model_(model) {}

    bool read();

private:
    // The accessor's elements (count x width, as floats or as indices), read
    // where they lie in the buffer, bounds checked against its buffer view
    // and buffer; false (logged) when it can't be read.
    bool float_view(int accessor, int width, accessor_view* out);
    bool index_view(int accessor, accessor_view* out);
    bool place_node(int node, const mat4& parent, int depth);
    bool add_primitive(const tinygltf::Mesh& mesh, const tinygltf::Primitive& p, const mat4& world);
    int32_t texture(int index, bool bump, float amount);
    // Returns false so that a check can log and leave in one statement. texture() uses it for the
    // log alone and carries on without the image.
    bool fail(const char* what) {
        mdata_logger.log_msg("load_gltf(): %s: %s", fname_, what);
        return false;
    }

    const char* fname_;
    const tinygltf::Model& g_;
    const std::vector<std::string>& dirs_;
    zox_mdata* model_;
    std::vector<char> on_path_;  // nodes on the walk from the root: a cycle is refused
    // Totals over all primitives placed so far, not per mesh: a mesh used by ten nodes is
    // transformed and counted ten times.
    size_t faces_ = 0;
    size_t verts_ = 0;
};

// The checks follow the chain from accessor to buffer view to buffer, each index being tested
// before it is used. The output is filled only after the last check, so value() can do without any
// of its own.
bool gltf_reader::float_view(int index, int width, accessor_view* out) {
    if (index < 0 || size_t(index) >= g_.accessors.size()) return fail("accessor index out of range");
    const tinygltf::Accessor& a = g_.accessors[size_t(index)];
    const int type_width = tinygltf::GetNumComponentsInType(uint32_t(a.type));
    if (type_width != width) return fail("accessor of the wrong type");
    if (a.sparse.isSparse) return fail("sparse accessors are not read");
    int comp = a.componentType;
    const int comp_size = comp == TINYGLTF_COMPONENT_TYPE_FLOAT                                                     ? 4
                          : comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT || comp == TINYGLTF_COMPONENT_TYPE_SHORT ? 2
                          : comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || comp == TINYGLTF_COMPONENT_TYPE_BYTE   ? 1
                                                                                                                    : 0;
    // An integer type has to carry the normalized flag, because value() divides integers by the
    // largest value of their type.
    if (!comp_size || (comp != TINYGLTF_COMPONENT_TYPE_FLOAT && !a.normalized))
        return fail("accessor of a component type the library does not read");
    if (a.bufferView < 0 || size_t(a.bufferView) >= g_.bufferViews.size())
        return fail("accessor without a buffer view");
    const tinygltf::BufferView& bv = g_.bufferViews[size_t(a.bufferView)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= g_.buffers.size()) return fail("buffer view without a buffer");
    const std::vector<unsigned char>& data = g_.buffers[size_t(bv.buffer)].data;
    // Size of one element: three floats make 12 bytes. A byteStride of zero means tightly packed,
    // so the stride is then the element size.
    const uint64_t elem = uint64_t(comp_size) * uint64_t(width);
    const uint64_t stride = bv.byteStride ? uint64_t(bv.byteStride) : elem;
    // The offset is tested before it is subtracted, so the unsigned difference can't wrap. With
    // 100 bytes of data and an offset of 40, a length of up to 60 passes.
    if (stride < elem || bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
        return fail("buffer view past its buffer");
    if (a.count > ZOX_MODEL_MAX_ELEMENTS) return fail("accessor with more elements than the library takes");
    *out = accessor_view();
    // Has to come before the sum below, where count - 1 would wrap around for zero. The caller
    // gets an empty view and success.
    if (a.count == 0) return true;
    // The last element needs its own bytes but no padding after it: three elements of 12 bytes at
    // a stride of 16 need 2 * 16 + 12 = 44 bytes, not 48.
    const uint64_t need = uint64_t(a.byteOffset) + stride * (uint64_t(a.count) - 1) + elem;
    if (need > bv.byteLength) return fail("accessor past its buffer view");
    out->base = data.data() + bv.byteOffset + a.byteOffset;
    out->count = a.count;
    out->stride = size_t(stride);
    out->comp = comp;
    out->comp_size = comp_size;
    return true;
}

// The same chain of checks as float_view(), for whole-number scalars: signed and float types are
// refused. It doesn't compare the indices with the vertex count; add_primitive() does that, as it
// knows both.
bool gltf_reader::index_view(int index, accessor_view* out) {
    if (index < 0 || size_t(index) >= g_.accessors.size()) return fail("index accessor out of range");
    const tinygltf::Accessor& a = g_.accessors[size_t(index)];
    if (a.type != TINYGLTF_TYPE_SCALAR || a.sparse.isSparse) return fail("index accessor of the wrong type");
    const int comp = a.componentType;
    const int size = comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT     ? 4
                     : comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                     : comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE  ? 1
                                                                      : 0;
    if (!size) return fail("index accessor of the wrong component type");
    if (a.bufferView < 0 || size_t(a.bufferView) >= g_.bufferViews.size())
        return fail("index accessor without a buffer view");
    const tinygltf::BufferView& bv = g_.bufferViews[size_t(a.bufferView)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= g_.buffers.size()) return fail("buffer view without a buffer");
    const std::vector<unsigned char>& data = g_.buffers[size_t(bv.buffer)].data;
    const uint64_t stride = bv.byteStride ? uint64_t(bv.byteStride) : uint64_t(size);
    if (stride < uint64_t(size) || bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
        return fail("buffer view past its buffer");
    // Three indices for each face, hence three times the element limit.
    if (a.count > 3 * ZOX_MODEL_MAX_ELEMENTS) return fail("more indices than the library takes");
    *out = accessor_view();
    if (a.count == 0) return true;
    if (uint64_t(a.byteOffset) + stride * (uint64_t(a.count) - 1) + uint64_t(size) > bv.byteLength)
        return fail("index accessor past its buffer view");
    out->base = data.data() + bv.byteOffset + a.byteOffset;
    out->count = a.count;
    out->stride = size_t(stride);
    out->comp = comp;
    out->comp_size = size;
    return true;
}

// Loads the image behind a glTF texture and returns its place in model_->textures, or -1 for no
// texture. A bad reference is logged but doesn't fail the model: the material just goes without
// that map.
int32_t gltf_reader::texture(int index, bool bump, float amount) {
    if (index < 0) return -1;
    if (size_t(index) >= g_.textures.size()) {
        fail("texture index out of range");
        return -1;
    }
    const int source = g_.textures[size_t(index)].source;
    if (source < 0 || size_t(source) >= g_.images.size()) {
        fail("texture without an image");
        return -1;
    }
    const tinygltf::Image& img = g_.images[size_t(source)];
    unsigned short w = 0, h = 0;
    unsigned int id = 0;
    // An image comes from one of three places, tried in this order: bytes kept by
    // keep_image_bytes(), a buffer view, or a file named by its URI.
    if (!img.image.empty()) {
        // Embedded: one name per file and image, so two models never share it.
        const std::string name = std::string(fname_) + "#image" + std::to_string(source);
        id = load_texture_from_memory(name.c_str(), img.image.data(), img.image.size(), bump, amount, &w, &h, true,
                                      true);
    } else if (img.bufferView >= 0) {
        if (size_t(img.bufferView) >= g_.bufferViews.size()) {
            fail("image buffer view out of range");
            return -1;
        }
        const tinygltf::BufferView& bv = g_.bufferViews[size_t(img.bufferView)];
        // The same offset-first test as in float_view(). It is needed here because
        // keep_image_bytes() passed over this image without looking at its view.
        if (bv.buffer < 0 || size_t(bv.buffer) >= g_.buffers.size() ||
            bv.byteOffset > g_.buffers[size_t(bv.buffer)].data.size() ||
            bv.byteLength > g_.buffers[size_t(bv.buffer)].data.size() - bv.byteOffset) {
            fail("image buffer view past its buffer");
            return -1;
        }
        const std::string name = std::string(fname_) + "#image" + std::to_string(source);
        id = load_texture_from_memory(name.c_str(), g_.buffers[size_t(bv.buffer)].data.data() + bv.byteOffset,
                                      bv.byteLength, bump, amount, &w, &h, true, true);
    } else {
        // Image files don't go through the file callbacks, so the name rule is applied here before
        // the texture folders are searched.
        if (!model_relative_name_ok(img.uri)) {
            mdata_logger.log_msg("load_gltf(): image \"%s\" refused: outside the model's folder", img.uri.c_str());
            return -1;
        }
        id = bump ? load_bump_texture_in(img.uri.c_str(), dirs_, amount, &w, &h, true, true)
                  : load_texture_in(img.uri.c_str(), dirs_, &w, &h, true, true);
    }
    // A record is added for each call, so two materials sharing a glTF texture get two records and
    // two indices.
    zox_texture t;
    t.tex_id = id;
    t.width = w;
    t.height = h;
    model_->textures.push_back(t);
    return int32_t(model_->textures.size() - 1);
}

// Adds one mesh record for a primitive placed at world. It returns true when the primitive is
// skipped or leaves no faces, and false, which ends the load, when its data is bad or a limit is
// passed.
bool gltf_reader::add_primitive(const tinygltf::Mesh& src, const tinygltf::Primitive& p, const mat4& world) {
    // A negative mode means that none was given; glTF's default is triangles.
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        mdata_logger.log_msg("load_gltf(): %s: a primitive of points or lines is skipped", fname_);
        return true;
    }
    const auto pos = p.attributes.find("POSITION");
    if (pos == p.attributes.end()) return fail("primitive without positions");
    accessor_view xyz, uv, idx;
    if (!float_view(pos->second, 3, &xyz)) return false;
    const size_t n = xyz.count;
    const auto tc = p.attributes.find("TEXCOORD_0");
    // Texture coordinates are optional, but if present they have to be readable. Otherwise uv
    // stays empty with a count of 0.
    if (tc != p.attributes.end() && !float_view(tc->second, 2, &uv)) return false;
    const bool indexed = p.indices >= 0;
    if (indexed) {
        if (!index_view(p.indices, &idx)) return false;
        uint32_t most = 0;
        if (idx.comp_size == 4 && idx.stride == 4) {
            // The common case, in a loop the compiler can widen.
            for (size_t i = 0; i < idx.count; ++i) {
                uint32_t v;
                std::memcpy(&v, idx.base + 4 * i, 4);
                most = std::max(most, v);
            }
        } else {
            for (size_t i = 0; i < idx.count; ++i) most = std::max(most, idx.index(i));
        }
        // Finding the largest index once covers every corner, so the faces below can use the
        // indices unchecked. With n = 4 the largest allowed index is 3. An empty list has no
        // largest index and passes.
        if (idx.count && most >= n) return fail("face index out of range");
    }
    // Without indices the vertices are taken in their stored order, so corner i is vertex i.
    const size_t corners = indexed ? idx.count : n;
    auto corner = [&](size_t i) { return indexed ? idx.index(i) : uint32_t(i); };
    // Checked before the records are made: a small index list placed by many
    // nodes would otherwise grow them without bound.
    verts_ += n;
    // An upper bound: a strip or fan of 5 corners gives 3 faces but is counted as 5 here. The real
    // number is added to faces_ after the faces are built.
    const size_t at_most = mode == TINYGLTF_MODE_TRIANGLES ? corners / 3 : corners;
    if (faces_ + at_most > ZOX_MODEL_MAX_ELEMENTS || verts_ > ZOX_MODEL_MAX_ELEMENTS)
        return fail("more faces or vertices than the library takes");
    zox_mesh mesh;
    mesh.name = src.name;
    mesh.frames.resize(1);
    std::vector<zox_vertex>& verts = mesh.frames[0].vertices;
    verts.reserve(n);
    const double* m = world.m;
    // Decided once outside the loop, so the usual float positions are copied whole instead of
    // passing through value() for each component.
    const bool float_xyz = xyz.comp == TINYGLTF_COMPONENT_TYPE_FLOAT;
    for (size_t i = 0; i < n; ++i) {
        float f[3];
        if (float_xyz)
            std::memcpy(f, xyz.base + i * xyz.stride, sizeof f);
        else
            for (int c = 0; c < 3; ++c) f[c] = xyz.value(i, c);
        const double x = f[0], y = f[1], z = f[2];
        zox_vertex v;
        v.pos = zox_point(float(m[0] * x + m[4] * y + m[8] * z + m[12]), float(m[1] * x + m[5] * y + m[9] * z + m[13]),
                          float(m[2] * x + m[6] * y + m[10] * z + m[14]));
        // The two accessors may differ in length. Vertices beyond the end of the coordinates keep
        // the record's initial u and v.
        if (i < uv.count) {
            v.u = uv.value(i, 0);
            v.v = 1.0f - uv.value(i, 1);  // glTF's v grows down the picture
        }
        verts.push_back(v);
    }
    // A mirroring transform turns the faces over; swapping two corners keeps
    // the front faces in front.
    const bool mirrored = world.det3() < 0;
    // The glTF index is used directly, which works because read() adds one record per material, in
    // order, before any node is placed. This counts on a model that held no materials beforehand.
    // An index out of range means no material, not an error.
    const int32_t mtl = p.material >= 0 && size_t(p.material) < model_->materials.size() ? p.material : -1;
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        // Triangles that repeat a vertex have no area. Strips use them on purpose to join separate
        // runs, so they are dropped without a message.
        if (a == b || b == c || a == c) return;
        zox_face f;
        f.idx[0] = a;
        // Corners (0, 1, 2) are stored as (0, 2, 1) under a mirroring transform.
        f.idx[1] = mirrored ? c : b;
        f.idx[2] = mirrored ? b : c;
        f.mtl = mtl;
        mesh.faces.faces.push_back(f);
    };
    // The comparison with 2 keeps the unsigned subtraction from wrapping for a strip or fan of
    // fewer than two corners. In the triangle loop below, leftover corners are ignored: 7 corners
    // make 2 faces.
    mesh.faces.faces.reserve(mode == TINYGLTF_MODE_TRIANGLES ? corners / 3 : corners > 2 ? corners - 2 : 0);
    if (mode == TINYGLTF_MODE_TRIANGLES)
        for (size_t i = 0; i + 2 < corners; i += 3) add(corner(i), corner(i + 1), corner(i + 2));
    else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP)
        for (size_t i = 0; i + 2 < corners; ++i)
            i % 2 ? add(corner(i + 1), corner(i), corner(i + 2)) : add(corner(i), corner(i + 1), corner(i + 2));
    else
        for (size_t i = 1; i + 1 < corners; ++i) add(corner(0), corner(i), corner(i + 1));
    faces_ += mesh.faces.faces.size();
    // Nothing to draw, so no mesh record is added. The vertices stay counted in verts_.
    if (mesh.faces.faces.empty()) return true;
    mesh.mtl = mtl;
    model_->meshes.push_back(std::move(mesh));
    return true;
}

// Walks the tree depth first, passing each node's world transform down to its children. Any
// failure below ends the whole walk.
bool gltf_reader::place_node(int index, const mat4& parent, int depth) {
    if (index < 0 || size_t(index) >= g_.nodes.size()) return fail("node index out of range");
    // The root has depth 0, so 65 levels are allowed. The limit bounds the recursion and with it
    // the stack used.
    if (on_path_[size_t(index)] || depth > 64) return fail("node hierarchy with a cycle or too deep");
    on_path_[size_t(index)] = 1;
    const tinygltf::Node& node = g_.nodes[size_t(index)];
    const mat4 world = parent * local_matrix(node);
    if (node.mesh >= 0) {
        if (size_t(node.mesh) >= g_.meshes.size()) return fail("node's mesh out of range");
        const tinygltf::Mesh& mesh = g_.meshes[size_t(node.mesh)];
        for (const tinygltf::Primitive& p : mesh.primitives)
            if (!add_primitive(mesh, p, world)) return false;
    }
    for (int child : node.children)
        if (!place_node(child, world, depth + 1)) return false;
    // Cleared on the way out, so the mark means "an ancestor of the current node", not "seen
    // before". A node listed under two parents is therefore placed twice rather than taken for a
    // cycle. The early returns skip this, as they end the read.
    on_path_[size_t(index)] = 0;
    return true;
}

// Materials come first, since add_primitive() checks its material index against the finished list.
// On failure, the materials, textures and meshes added so far stay in the model.
bool gltf_reader::read() {
    for (const tinygltf::Material& gm : g_.materials) {
        zox_material mat;
        mat.list = mat.bump_list = mat.ambient_list = uint32_t(-1);
        const tinygltf::PbrMetallicRoughness& pbr = gm.pbrMetallicRoughness;
        float base[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < 4 && i < pbr.baseColorFactor.size(); ++i) {
            const double c = pbr.baseColorFactor[i];
            // Written as !(c > 0) so that a NaN, for which every comparison is false, becomes 0
            // instead of slipping through the clamp. The metallic and roughness factors below are
            // held to 0..1 in the same way.
            base[i] = !(c > 0) ? 0.0f : c > 1 ? 1.0f : float(c);
        }
        const float metal = !(pbr.metallicFactor > 0) ? 0.0f
                            : pbr.metallicFactor > 1  ? 1.0f
                                                      : float(pbr.metallicFactor);
        const float rough = !(pbr.roughnessFactor > 0) ? 0.0f
                            : pbr.roughnessFactor > 1  ? 1.0f
                                                       : float(pbr.roughnessFactor);
        for (int i = 0; i < 3; ++i) {
            // Metals reflect their colour; dielectrics a dim white highlight.
            mat.diffuse[i] = mat.ambient[i] = base[i] * (1 - metal);
            // Blends from 0.04 to the base colour: a red of 0.8 with metal 0.5 gives 0.04 + 0.76 *
            // 0.5 = 0.42, while its diffuse part falls to 0.4.
            mat.specular[i] = 0.04f + (base[i] - 0.04f) * metal;
        }
        // The alpha factor counts only in BLEND mode; otherwise the material is opaque whatever
        // the file gives.
        mat.diffuse[3] = gm.alphaMode == "BLEND" ? base[3] : 1.0f;
        // Rougher surfaces get a wider highlight: roughness 0 gives 128, 0.5 gives 32 and 1 gives
        // 0.
        mat.shininess = 128.0f * (1 - rough) * (1 - rough);
        mat.tex = texture(pbr.baseColorTexture.index, false, 100);
        const double scale = gm.normalTexture.scale;
        // The normal scale becomes a bump amount in hundredths, so 0.5 gives 50. A scale that
        // isn't finite falls back to 100.
        mat.bump_tex = texture(gm.normalTexture.index, true, std::isfinite(scale) ? float(100 * scale) : 100.0f);
        model_->materials.push_back(mat);
    }
    // One mark per node, needed before the first place_node(), which indexes it without a check of
    // its own.
    on_path_.assign(g_.nodes.size(), 0);
    const mat4 id = mat4::identity();
    if (!g_.scenes.empty()) {
        // Only one scene is placed: the default one if its index is valid, else the first. Nodes
        // that belong only to other scenes are left out.
        const size_t s = g_.defaultScene >= 0 && size_t(g_.defaultScene) < g_.scenes.size() ? size_t(g_.defaultScene)
                                                                                            : 0;
        for (int root : g_.scenes[s].nodes)
            if (!place_node(root, id, 0)) return false;
        return true;
    }
    // Without scenes, every node that is no one's child is a root.
    std::vector<char> child(g_.nodes.size(), 0);
    // Child indices out of range are passed over here; place_node() reports them when it reaches
    // the parent.
    for (const tinygltf::Node& n : g_.nodes)
        for (int c : n.children)
            if (c >= 0 && size_t(c) < child.size()) child[size_t(c)] = 1;
    for (size_t i = 0; i < g_.nodes.size(); ++i)
        if (!child[i] && !place_node(int(i), id, 0)) return false;
    return true;
}

// Lists what the file holds but the reader doesn't use, as lines such as "2 animations". It
// changes nothing in the model.
void list_unused(const tinygltf::Model& g, std::vector<std::string>& out) {
    auto count = [&](size_t n, const char* what) {
        // A zero count adds no line.
        if (n) out.push_back(std::to_string(n) + " " + what);
    };
    count(g.animations.size(), "animations");
    count(g.skins.size(), "skins");
    count(g.cameras.size(), "cameras");
    count(g.lights.size(), "lights");
    size_t morph = 0, colours = 0, uv1 = 0;
    for (const tinygltf::Mesh& m : g.meshes)
        for (const tinygltf::Primitive& p : m.primitives) {
            morph += p.targets.size();
            colours += p.attributes.count("COLOR_0");
            uv1 += p.attributes.count("TEXCOORD_1");
        }
    size_t second_uv_maps = 0, masks = 0;
    for (const tinygltf::Material& m : g.materials) {
        // Each comparison adds 0 or 1, so a material with both maps on another UV set counts as
        // two maps.
        second_uv_maps += (m.pbrMetallicRoughness.baseColorTexture.texCoord > 0) + (m.normalTexture.texCoord > 0);
        masks += m.alphaMode == "MASK";
    }
    count(second_uv_maps, "maps on a second UV set (drawn with the first)");
    count(masks, "materials with an alpha mask (drawn opaque)");
    count(morph, "morph targets");
    count(colours, "primitives with vertex colours");
    count(uv1, "primitives with a second UV set");
    for (const std::string& e : g.extensionsUsed)
        if (e != "KHR_materials_emissive_strength") out.push_back("extension " + e);
}

// Reads a little-endian number byte by byte, whatever the machine's own order. Each byte is
// widened to unsigned first, as shifting a promoted int by 24 could overflow into the sign bit.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The .glb container's chunks must lie inside the file. tinygltf checks the
// BIN chunk's length without its 8-byte header, and so would copy up to 8
// bytes past the end of the file.
bool glb_chunks_inside(const std::vector<unsigned char>& b) {
    // The file header takes 12 bytes and the JSON chunk's header 8, so the first chunk's data
    // starts at 20. A shorter file can't hold them.
    if (b.size() < 20) return false;
    // The length given in the header is believed only up to the real size. The sums are done in 64
    // bits, so a chunk length near 4 GB can't wrap to a small end.
    const uint64_t length = std::min<uint64_t>(le32(&b[8]), b.size());
    const uint64_t json_end = 20 + uint64_t(le32(&b[12]));
    if (json_end > length) return false;
    // Ends exactly after the JSON: the BIN chunk is optional.
    if (json_end == length) return true;
    if (json_end + 8 > length) return false;
    // In a file of 1000 bytes with 480 bytes of JSON, json_end is 500 and the BIN data starts at
    // 508, so its length may be at most 492.
    return json_end + 8 + uint64_t(le32(&b[size_t(json_end)])) <= length;
}

}  // namespace

// Parses bytes and appends the result to model. After a successful parse the caller's vector is
// empty, even if reading the records then fails; if the parse itself fails it is left as it was.
bool load_gltf_file(const char* fname, std::vector<unsigned char>& bytes, const std::vector<std::string>& texture_dirs,
                    zox_mdata* model, std::vector<std::string>* unused) {
    fs_rules rules{model_folder(fname)};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(
        tinygltf::FsCallbacks{&file_exists, &expand_path, &read_whole_file, &write_whole_file, &rules});
    loader.SetImageLoader(&keep_image_bytes, nullptr);
    tinygltf::Model g;
    std::string err, warn;
    // The container is recognised by its first four bytes, not by the file's extension.
    const bool glb = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (glb && !glb_chunks_inside(bytes)) {
        mdata_logger.log_msg("load_gltf(): %s: a .glb chunk runs past the end of the file", fname);
        return false;
    }
    // The folder given here has to be the one in rules: tinygltf joins it to each URI, and
    // uri_of() strips it off again.
    const bool ok = glb ? loader.LoadBinaryFromMemory(&g, &err, &warn, bytes.data(), unsigned(bytes.size()),
                                                      rules.folder)
                        : loader.LoadASCIIFromString(&g, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                                     unsigned(bytes.size()), rules.folder);
    // Warnings are logged whether or not the parse succeeded.
    if (!warn.empty()) mdata_logger.log_msg("load_gltf(): %s", warn.c_str());
    if (!ok) {
        mdata_logger.log_msg("load_gltf(): %s: %s", fname, err.empty() ? "not a glTF file" : err.c_str());
        return false;
    }
    // tinygltf holds its own copy of the buffers: the file's pages go back
    // before the records take fresh ones.
    std::vector<unsigned char>().swap(bytes);
    // The list is optional: a null pointer skips it. It is filled before the records are read, so
    // it is there even if that step fails.
    if (unused) list_unused(g, *unused);
    gltf_reader r(fname, g, texture_dirs, model);
    return r.read();
}
