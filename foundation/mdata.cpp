/*
 * Holds the default material and empties a model's records in place, leaving the zox_mdata itself
 * and its mesh entries to the caller.
 */
#include <zox/foundation.h>

const zox_material zox_material::DEFAULT_MTL = {
    {1, 1, 1, 1},  // ambient
    {1, 1, 1, 1},  // diffuse
    {0, 0, 0, 1},  // specular
    {0, 0, 0, 1},  // emission
    0,             // shininess
    -1,            // tex
    -1,            // bump_tex
    0,             // list
    0,             // bump_list
    0,             // ambient_list
};

void clear_mdata(zox_mdata* model) {
    if (!model) return;
    for (zox_mesh& mesh : model->meshes) {
        // Swapping with an empty temporary frees the storage at once; clear() would keep the
        // capacity.
        for (zox_vertices_array& frame : mesh.frames) std::vector<zox_vertex>().swap(frame.vertices);
        std::vector<zox_face>().swap(mesh.faces.faces);
        delete[] mesh.dbuf.indices;
        // Null makes a second clear_mdata harmless, as delete[] ignores null.
        mesh.dbuf.indices = nullptr;
        mesh.dbuf.count = 0;
    }
    std::vector<zox_material>().swap(model->materials);
    std::vector<zox_texture>().swap(model->textures);
    std::vector<zox_node>().swap(model->nodes);
}
