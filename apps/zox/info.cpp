// zox info FILE: what the library reads from a model file (3DS, OBJ, glTF),
// and what the file holds that the library does not use.
#include "commands.h"
#include "console.h"
#include "headless.h"
#include "chunk_survey.h"
#include "input_file.h"

#include <zox.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

std::string q(const std::string& s) { return "\"" + s + "\""; }

// Ends without a newline, so that several colours and the shininess share one line; the caller
// closes it.
void print_rgb(const char* what, const float* c) {
    std::printf("  %s %.3g %.3g %.3g", what, double(c[0]), double(c[1]), double(c[2]));
}

// Measures the first frame of each mesh, with the positions as the model holds them; no node
// placement is applied here.
void bounding_box(const zox_mdata& model) {
    zox_point lo(65535, 65535, 65535), hi(-65535, -65535, -65535);
    // Tells an empty model from a measured one. Without it a model with no vertices would print
    // the starting values, 65535 as its minimum and -65535 as its maximum.
    bool any = false;
    for (const zox_mesh& m : model.meshes) {
        if (m.frames.empty()) continue;
        for (const zox_vertex& v : m.frames[0].vertices) {
            for (unsigned i = 0; i < 3; ++i) {
                if (v.pos[i] < lo[i]) lo[i] = v.pos[i];
                if (v.pos[i] > hi[i]) hi[i] = v.pos[i];
            }
            any = true;
        }
    }
    if (!any) {
        std::printf("bounding box: empty (no vertices)\n");
        return;
    }
    std::printf("bounding box: min (%g, %g, %g)  max (%g, %g, %g)  size %g x %g x %g\n", double(lo.x), double(lo.y),
                double(lo.z), double(hi.x), double(hi.y), double(hi.z), double(hi.x - lo.x), double(hi.y - lo.y),
                double(hi.z - lo.z));
}

// The first lines of every report: the counts and the bounding box.
void print_summary(const std::string& file, const zox_mdata& model) {
    std::printf("%s: %zu mesh%s, %zu material%s, %zu texture%s\n", file.c_str(), model.meshes.size(),
                model.meshes.size() == 1 ? "" : "es", model.materials.size(), model.materials.size() == 1 ? "" : "s",
                model.textures.size(), model.textures.size() == 1 ? "" : "s");
    bounding_box(model);
}

// The last section of every report.
void print_unused(const std::vector<std::string>& unused) {
    std::printf("\nnot used by the library\n");
    if (unused.empty()) std::printf("  nothing: everything in the file is used\n");
    for (const std::string& u : unused) std::printf("  - %s\n", u.c_str());
}

// A model in one of the formats load_model reads besides 3DS: what the records
// hold, and the reader's list of what it left out.
int info_other_format(const std::string& file) {
    zox_mdata model;
    std::vector<std::string> unused;
    // The reader fills unused with what it left out. The material loop below adds to the same
    // list, so it can be printed only at the end.
    if (!load_model(file.c_str(), ".", &model, &unused)) {
        const std::string why = zox_last_error();
        // The library's failure text is quoted whole because error_line leaves out a held library
        // line that its own message contains; a paraphrase would make the user read the failure
        // twice.
        error_line("cannot load %s: %s", file.c_str(), why.empty() ? "the reader failed" : why.c_str());
        return EXIT_BAD_INPUT;
    }
    print_summary(file, model);
    auto material_name = [](int32_t mtl) { return mtl < 0 ? std::string("none") : "#" + std::to_string(mtl); };
    std::printf("\nmeshes\n");
    for (size_t i = 0; i < model.meshes.size(); ++i) {
        const zox_mesh& m = model.meshes[i];
        std::map<int32_t, size_t> faces_of;
        // The map sorts by material index, so faces without a material (a negative index) come
        // first. Faces with materials 2, 2 and -1 print as "none (1 face), #2 (2 faces)".
        for (const zox_face& f : m.faces.faces) ++faces_of[f.mtl];
        // Stands when the faces share one material or there are no faces; the mesh's own index is
        // then shown, not the one in the faces.
        std::string mtl = "material " + material_name(m.mtl);
        if (faces_of.size() > 1) {
            // This prefix is 10 characters long, and the separator test below relies on that: a
            // longer string already holds an entry and needs a comma. Change the two together.
            mtl = "materials ";
            for (const auto& g : faces_of)
                mtl += (mtl.size() > 10 ? ", " : "") + material_name(g.first) + " (" + std::to_string(g.second) +
                       (g.second == 1 ? " face)" : " faces)");
        }
        std::printf("  %zu %s: %zu vertices, %zu faces, %s\n", i, q(m.name).c_str(),
                    m.frames.empty() ? size_t(0) : m.frames[0].vertices.size(), m.faces.faces.size(), mtl.c_str());
    }
    std::printf("\nmaterials\n");
    for (size_t i = 0; i < model.materials.size(); ++i) {
        const zox_material& m = model.materials[i];
        std::printf("  %zu", i);
        print_rgb("ambient", m.ambient);
        print_rgb("diffuse", m.diffuse);
        std::printf(" (alpha %.3g)", double(m.diffuse[3]));
        print_rgb("specular", m.specular);
        std::printf("  shininess %g\n", double(m.shininess));
        const int32_t maps[2] = {m.tex, m.bump_tex};
        for (int k = 0; k < 2; ++k) {
            // A negative index means the material has no such map; an index past the texture list
            // is passed over in the same way.
            if (maps[k] < 0 || size_t(maps[k]) >= model.textures.size()) continue;
            const zox_texture& t = model.textures[size_t(maps[k])];
            // A texture record can exist without an OpenGL texture behind it; tex_id is then 0 and
            // the map is listed both here and among the unused items.
            if (t.tex_id)
                std::printf("      %s: texture %u, %d x %d\n", k ? "bump map" : "colour map", t.tex_id, t.width,
                            t.height);
            else {
                std::printf("      %s: not loaded\n", k ? "bump map" : "colour map");
                unused.push_back(std::string(k ? "bump map" : "colour map") + " of material #" + std::to_string(i) +
                                 " resolved to nothing");
            }
        }
    }
    print_unused(unused);
    return EXIT_DONE;
}

// What the report of a 3DS file draws on: the model as the reader gives it and
// the chunk walk's view of the same file.
struct report_3ds {
    // These are references, not copies: the three objects must outlive the report. run_info keeps
    // them as locals for as long as it prints.
    const std::string& file;
    const zox_mdata& model;
    const inspected_file& info;
    // The walk and the reader meet the same materials in the same order.
    bool named_materials;
    std::map<std::string, size_t> nodes_of;  // object nodes per object name

    std::string material_name(int32_t mtl) const {
        if (mtl < 0) return std::string("none");
        // Names come from the walk and indices from the reader, so they are joined only when both
        // saw the same number of materials; otherwise the number is shown. The index is not
        // checked here and must be below that count.
        return named_materials ? q(info.materials[size_t(mtl)].name) : "#" + std::to_string(mtl);
    }
};

void print_meshes_3ds(const report_3ds& r) {
    std::printf("\nmeshes\n");
    for (size_t i = 0; i < r.model.meshes.size(); ++i) {
        const zox_mesh& m = r.model.meshes[i];
        const size_t verts = m.frames.empty() ? 0 : m.frames[0].vertices.size();
        // The faces of each material, in the order the materials first appear.
        std::vector<std::pair<int32_t, size_t>> groups;
        // Gives the position in groups of each material seen so far.
        std::map<int32_t, size_t> group_of;
        for (const zox_face& f : m.faces.faces) {
            // emplace inserts only for a material not seen before, and its new slot is the current
            // end of groups; otherwise it returns the existing slot. Faces with materials 5, 2, 5
            // make slot 0 for 5 and slot 1 for 2, then count up slot 0 again: 5 has two faces, 2
            // has one.
            const auto g = group_of.emplace(f.mtl, groups.size());
            if (g.second) groups.emplace_back(f.mtl, 0);
            ++groups[g.first->second].second;
        }
        std::string mtl = "material " + r.material_name(m.mtl);
        if (groups.size() > 1) {
            mtl = "materials ";
            for (size_t g = 0; g < groups.size(); ++g)
                mtl += (g ? ", " : "") + r.material_name(groups[g].first) + " (" + std::to_string(groups[g].second) +
                       (groups[g].second == 1 ? " face)" : " faces)");
        }
        // Nodes are matched by object name, so meshes that share a name show the same count. No
        // node adds nothing to the line, one says placed, and three say "drawn 3 times".
        const auto counted = r.nodes_of.find(m.name);
        const size_t nodes = counted == r.nodes_of.end() ? 0 : counted->second;
        const std::string placed = nodes > 1 ? ", drawn " + std::to_string(nodes) + " times (keyframer nodes)"
                                   : nodes   ? ", placed by its keyframer node"
                                             : "";
        std::printf("  %zu %s: %zu vertices, %zu faces, %s%s\n", i, q(m.name).c_str(), verts, m.faces.faces.size(),
                    mtl.c_str(), placed.c_str());
    }
}

// Returns the maps that named a file the texture search did not find.
std::vector<std::string> print_materials_3ds(const report_3ds& r) {
    std::printf("\nmaterials\n");
    std::vector<std::string> unresolved;
    // Runs across all materials: the nth named colour or bump map is paired with the nth texture
    // of the model. If material 0 names a colour and a bump map and material 1 a bump map, they
    // take textures 0, 1 and 2. This depends on the walk and the reader meeting the maps in the
    // same order.
    size_t texture = 0;
    for (size_t i = 0; i < r.model.materials.size(); ++i) {
        const zox_material& m = r.model.materials[i];
        std::printf("  %zu %s", i, r.named_materials ? q(r.info.materials[i].name).c_str() : "");
        print_rgb("ambient", m.ambient);
        print_rgb("diffuse", m.diffuse);
        std::printf(" (alpha %.3g)", double(m.diffuse[3]));
        print_rgb("specular", m.specular);
        std::printf("  shininess %g\n", double(m.shininess));
        // Without matching material lists the maps cannot be assigned to a material, so none are
        // printed and none are reported as unresolved.
        if (!r.named_materials) continue;
        for (const inspected_map& map : r.info.materials[i].maps) {
            if (!map_is_used(map.id)) continue;
            // An unnamed map takes no texture, so the loop goes on before the counter moves.
            if (map.name.empty()) {
                std::printf("      %s without a file name\n", map_kind_name(map.id));
                continue;
            }
            const zox_texture* t = texture < r.model.textures.size() ? &r.model.textures[texture] : nullptr;
            // Advances even when the texture did not load; otherwise every later map would be
            // paired with the wrong one.
            ++texture;
            zox_texture_file hit;
            // The texture shows whether loading worked; the search is run again only to learn the
            // path and size to print. Because && stops at the first false, hit is used only after
            // a successful search.
            if (t && t->tex_id &&
                find_model_texture(map.name.c_str(), r.file.c_str(), ".", map.id == zox_3ds::MAT_BUMP_MAP, &hit))
                std::printf("      %s %s: found at %s, %d x %d\n", map_kind_name(map.id), q(map.name).c_str(), hit.path,
                            hit.width, hit.height);
            else {
                std::printf("      %s %s: not found, or not readable, in . or Data, nor beside the model\n",
                            map_kind_name(map.id), q(map.name).c_str());
                // Passed on to unused_3ds by the caller, so the same map also appears in the last
                // section.
                unresolved.push_back(std::string(map_kind_name(map.id)) + " " + q(map.name) + " of material " +
                                     q(r.info.materials[i].name));
            }
        }
    }
    return unresolved;
}

// What the file holds that the reader passes over, then the maps that
// resolved to nothing.
std::vector<std::string> unused_3ds(const report_3ds& r, const std::vector<std::string>& unresolved) {
    const inspected_file& info = r.info;
    std::vector<std::string> unused;
    for (const inspected_mesh& m : info.meshes) {
        const std::string mesh = "mesh " + q(m.object) + ": ";
        // Looks at the nodes of the loaded model, not at the names the walk collected, so it
        // reflects what the reader made of them.
        const bool placed = r.nodes_of.count(m.object) != 0;
        if (m.local_frame && !placed)
            unused.push_back(mesh + "a local frame (0x4160); no keyframer node places the mesh, it is drawn as stored");
        if (m.vertex_sets > 1)
            unused.push_back(mesh + std::to_string(m.vertex_sets) + " vertex sets; only the first is drawn");
    }
    for (const inspected_material& m : info.materials) {
        const std::string mat = "material " + q(m.name) + ": ";
        for (const std::string& v : m.skipped_values)
            unused.push_back(mat + v + " in a form the library does not read; left at its default");
        // Colour and bump maps are left out here because print_materials_3ds deals with them;
        // those that failed come back through unresolved.
        for (const inspected_map& map : m.maps)
            if (!map_is_used(map.id))
                unused.push_back(mat + map_kind_name(map.id) + (map.name.empty() ? "" : " " + q(map.name)));
    }
    // Keyframe data with at most one key per track is not listed, since holding objects at their
    // first key loses nothing.
    if (info.animated)
        unused.push_back("keyframe data (0xB000, " + std::to_string(info.keyframe_bytes) +
                         " bytes) is animated; objects are placed as at frame 0, nothing moves");
    // One line covers both counts and appears if either is above zero, for example "0 lights and 1
    // camera".
    if (info.lights || info.cameras)
        unused.push_back(std::to_string(info.lights) + " light" + (info.lights == 1 ? "" : "s") + " and " +
                         std::to_string(info.cameras) + " camera" + (info.cameras == 1 ? "" : "s"));
    for (const std::string& u : unresolved) unused.push_back(u + " resolved to nothing");
    return unused;
}

}  // namespace

int run_info(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Read before the context is made, so an unreadable file gives the bad-input status even on a
    // machine without OpenGL. The bytes serve the format test and the chunk walk; the loaders open
    // the file again by name.
    if (!read_input_file(file, MAX_MODEL_BYTES, bytes, why)) {
        error_line("cannot read %s: %s", file.c_str(), why.c_str());
        return EXIT_BAD_INPUT;
    }

    // Texture maps are loaded as the library loads them, into a context; the
    // texture loader's search goes to the log sink, and the report says what
    // it found.
    headless_context context;
    std::string error;
    // Nothing is drawn, so a small pbuffer will do. The context must stay alive until the report
    // is printed, because the model's texture ids belong to it.
    if (!context.create(16, 16, error)) {
        error_line("no OpenGL context: %s", error.c_str());
        return EXIT_ENVIRONMENT;
    }
    // A 3DS file starts with its main chunk; anything else goes to load_model.
    if (bytes.size() < 2 || bytes[0] != 0x4D || bytes[1] != 0x4D) return info_other_format(file);
    zox_mdata model;
    if (!load_3ds(file.c_str(), ".", &model)) {
        const std::string why = zox_last_error();
        error_line("cannot load %s: %s", file.c_str(), why.empty() ? "the 3DS reader failed" : why.c_str());
        return EXIT_BAD_INPUT;
    }
    inspected_file info;
    survey_3ds(bytes.data(), bytes.size(), info);
    // Equal counts are the whole test for matching materials. If the walk stopped early with 2
    // materials where the reader has 3, the report uses numbers instead of names.
    report_3ds r{file, model, info, info.materials.size() == model.materials.size(), {}};
    // Only object nodes are counted; a camera or light node with the same name must not make a
    // mesh look as if it were drawn more often.
    for (const zox_node& n : model.nodes)
        if (n.kind == zox_3ds::OBJECT_NODE) ++r.nodes_of[n.name];

    print_summary(file, model);
    print_meshes_3ds(r);
    // Kept in a variable because this call also prints: the materials section has to be out before
    // the unused section, which needs its result.
    const std::vector<std::string> unresolved = print_materials_3ds(r);
    print_unused(unused_3ds(r, unresolved));
    return EXIT_DONE;
}
