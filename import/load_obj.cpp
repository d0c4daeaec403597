// The OBJ reader: tinyobjloader parses the text (polygons triangulated) and the
// MTL libraries it names, read here through the path rules; each shape becomes
// a mesh with one vertex per distinct (position, texture coordinate) pair.
#include "import/mdata_log.h"
#include "import/model_readers.h"
#include "textures/texture_loader.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

namespace {

// Reads an mtllib only when its name stays inside the model's folder, and
// only from a regular file of bounded size.
class bounded_mtl_reader : public tinyobj::MaterialReader {
public:
    explicit bounded_mtl_reader(std::string folder) : folder_(std::move(folder)) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* by_name, std::string* warn, std::string* err) override {
        if (!model_relative_name_ok(name)) {
            mdata_logger.log_msg("load_obj(): material library \"%s\" refused: outside the model's folder",
                                 name.c_str());
            return false;
        }
        const std::string path = folder_ + "/" + name;
        std::vector<unsigned char> bytes;
        std::string why;
        if (!read_regular_file(path.c_str(), ZOX_MODEL_MAX_BYTES, bytes, &why)) {
            mdata_logger.log_msg("load_obj(): material library %s %s", path.c_str(), why.c_str());
            return false;
        }
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        tinyobj::LoadMtl(by_name, materials, &in, warn, err);
        return true;
    }

private:
    std::string folder_;
};

float clamp01(float x) { return !(x > 0) ? 0.0f : x > 1 ? 1.0f : x; }

int32_t load_map(const std::string& name, bool bump, float amount, const std::vector<std::string>& dirs,
                 zox_mdata* model) {
    if (name.empty()) return -1;
    if (!model_relative_name_ok(name)) {
        mdata_logger.log_msg("load_obj(): map \"%s\" refused: outside the model's folder", name.c_str());
        return -1;
    }
    unsigned short w = 0, h = 0;
    zox_texture t;
    t.tex_id = bump ? load_bump_texture_in(name.c_str(), dirs, amount, &w, &h, true, true)
                    : load_texture_in(name.c_str(), dirs, &w, &h, true, true);
    t.width = w;
    t.height = h;
    model->textures.push_back(t);
    return int32_t(model->textures.size() - 1);
}

}  // namespace

bool load_obj_file(const char* fname, std::istream& text, const std::vector<std::string>& texture_dirs,
                   zox_mdata* model, std::vector<std::string>* unused) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    bounded_mtl_reader mtl(model_folder(fname));
    // Polygons are fanned here from their first corner, as other readers do,
    // so that one file gives the same triangles everywhere.
    const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &text, &mtl, false, false);
    if (!warn.empty()) mdata_logger.log_msg("load_obj(): %s", warn.c_str());
    if (!ok) {
        mdata_logger.log_msg("load_obj(): %s: %s", fname, err.empty() ? "not an OBJ file" : err.c_str());
        return false;
    }

    for (const tinyobj::material_t& m : materials) {
        zox_material mat;
        mat.list = mat.bump_list = mat.ambient_list = uint32_t(-1);
        for (int i = 0; i < 3; ++i) {
            mat.ambient[i] = clamp01(m.ambient[i]);
            mat.diffuse[i] = clamp01(m.diffuse[i]);
            mat.specular[i] = clamp01(m.specular[i]);
        }
        // tinyobjloader gives Tr as 1 - d.
        mat.diffuse[3] = clamp01(m.dissolve);
        mat.shininess = !(m.shininess > 0) ? 0.0f : std::min(m.shininess, 128.0f);
        mat.tex = load_map(m.diffuse_texname, false, 100, texture_dirs, model);
        // "bump" and "map_bump" are heights at their -bm multiplier; "norm" a normal map.
        const bool height = !m.bump_texname.empty();
        const float bm = m.bump_texopt.bump_multiplier;
        mat.bump_tex = load_map(height ? m.bump_texname : m.normal_texname, true,
                                height && std::isfinite(bm) ? 100.0f * bm : 100.0f, texture_dirs, model);
        model->materials.push_back(mat);
    }

    const size_t npos = attrib.vertices.size() / 3, nuv = attrib.texcoords.size() / 2;
    size_t total_faces = 0;
    // Per position: the shape (numbered from 1) in which it first made a
    // vertex, with which texture coordinate, and that vertex.
    struct first_use {
        uint32_t shape = 0;
        int uv = -1;
        uint32_t vertex = 0;
    };
    std::vector<first_use> first_of(npos);
    // The position and texture coordinate of each vertex of a shape, in order:
    // the faces are made first, then exactly as many vertices as they use.
    std::vector<std::pair<uint32_t, int>> made;
    uint32_t shape_no = 0;
    for (const tinyobj::shape_t& s : shapes) {
        const tinyobj::mesh_t& src = s.mesh;
        zox_mesh mesh;
        mesh.name = s.name;
        mesh.frames.resize(1);
        ++shape_no;
        made.clear();
        std::unordered_map<uint64_t, uint32_t> corner_vertex;
        size_t triangles = 0;
        for (const auto n : src.num_face_vertices) triangles += n > 2 ? n - 2 : 0;
        mesh.faces.faces.reserve(std::min(triangles, ZOX_MODEL_MAX_ELEMENTS));
        std::vector<uint32_t> corner_scratch;
        bool any_smoothing = false;
        size_t first = 0;
        for (size_t f = 0; f < src.num_face_vertices.size(); ++f) {
            const size_t n = src.num_face_vertices[f];
            if (first + n > src.indices.size()) {
                mdata_logger.log_msg("load_obj(): %s: face runs past the index list", fname);
                return false;
            }
            std::vector<uint32_t>& corners = corner_scratch;
            corners.clear();
            for (size_t c = 0; c < n; ++c) {
                const tinyobj::index_t& ix = src.indices[first + c];
                if (ix.vertex_index < 0 || size_t(ix.vertex_index) >= npos ||
                    (ix.texcoord_index >= 0 && size_t(ix.texcoord_index) >= nuv)) {
                    mdata_logger.log_msg("load_obj(): %s: face index out of range", fname);
                    return false;
                }
                // Most positions come with one texture coordinate: the first
                // pairing of each position is found directly, any other through
                // the map.
                first_use& use = first_of[size_t(ix.vertex_index)];
                uint32_t at = UINT32_MAX;
                if (use.shape == shape_no && use.uv == ix.texcoord_index) {
                    at = use.vertex;
                } else {
                    const uint64_t key = uint64_t(uint32_t(ix.vertex_index)) << 32 | uint32_t(ix.texcoord_index + 1);
                    const bool first_pairing = use.shape != shape_no;
                    if (!first_pairing) {
                        const auto found = corner_vertex.find(key);
                        if (found != corner_vertex.end()) at = found->second;
                    }
                    if (at == UINT32_MAX) {
                        at = uint32_t(made.size());
                        made.emplace_back(uint32_t(ix.vertex_index), ix.texcoord_index);
                        if (first_pairing) {
                            use.shape = shape_no;
                            use.uv = ix.texcoord_index;
                            use.vertex = at;
                        } else {
                            corner_vertex.emplace(key, at);
                        }
                    }
                }
                corners.push_back(at);
            }
            first += n;
            const int m = f < src.material_ids.size() ? src.material_ids[f] : -1;
            const unsigned g = f < src.smoothing_group_ids.size() ? src.smoothing_group_ids[f] : 0;
            any_smoothing = any_smoothing || g;
            for (size_t c = 1; c + 1 < corners.size(); ++c) {
                if (++total_faces > ZOX_MODEL_MAX_ELEMENTS) {
                    mdata_logger.log_msg("load_obj(): %s has more faces than the library takes", fname);
                    return false;
                }
                zox_face face;
                face.idx[0] = corners[0];
                face.idx[1] = corners[c];
                face.idx[2] = corners[c + 1];
                face.mtl = m >= 0 && size_t(m) < model->materials.size() ? m : -1;
                // OBJ numbers its groups; each number gets one of the mask's bits.
                face.smoothing = g ? 1u << ((g - 1) % 32) : 0;
                mesh.faces.faces.push_back(face);
            }
        }
        if (mesh.faces.faces.empty()) continue;
        std::vector<zox_vertex>& verts = mesh.frames[0].vertices;
        verts.reserve(made.size());
        for (const auto& pt : made) {
            zox_vertex v;
            const float* p = &attrib.vertices[3 * size_t(pt.first)];
            v.pos = zox_point(p[0], p[1], p[2]);
            if (pt.second >= 0) {
                // OBJ's v grows up the picture, as OpenGL's does.
                v.u = attrib.texcoords[2 * size_t(pt.second)];
                v.v = attrib.texcoords[2 * size_t(pt.second) + 1];
            }
            verts.push_back(v);
        }
        mesh.smoothing_groups = any_smoothing;
        bool same = true;
        for (const zox_face& f : mesh.faces.faces) same = same && f.mtl == mesh.faces.faces[0].mtl;
        mesh.mtl = same ? mesh.faces.faces[0].mtl : -1;
        model->meshes.push_back(std::move(mesh));
    }
    if (unused) {
        if (!attrib.colors.empty()) unused->push_back("vertex colours");
        if (!attrib.normals.empty()) unused->push_back("normals (the library computes its own)");
        size_t lines = 0;
        for (const tinyobj::shape_t& s : shapes) lines += s.lines.num_line_vertices.size() + s.points.indices.size();
        if (lines) unused->push_back(std::to_string(lines) + " line and point elements");
    }
    return true;
}
