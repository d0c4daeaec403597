// Internal to units/: the GL helpers the drawing, material and bump code share.
#ifndef ZOX_UNITS_UNIT_GL_H
#define ZOX_UNITS_UNIT_GL_H

#include <zox/foundation.h>
#include <zox/textures.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>

namespace zox_units {

// Every vertex array is a view of the one zox_vertex array of a mesh.
static_assert(sizeof(zox_vertex) == 84, "zox_vertex is handed to OpenGL with a stride of 84");
constexpr GLsizei VERTEX_STRIDE = sizeof(zox_vertex);

inline const void* vertex_field(const zox_vertex* v, size_t offset) {
    return reinterpret_cast<const char*>(v) + offset;
}

// The entry points stay null when the application never fetched them: skip the
// call rather than jump through a null pointer.
inline void active_texture(GLenum unit) {
    if (zox_gl::glActiveTexture) zox_gl::glActiveTexture(unit);
}
inline void client_active_texture(GLenum unit) {
    if (zox_gl::glClientActiveTexture) zox_gl::glClientActiveTexture(unit);
}
// Both, for the client arrays and the texture environment of one unit.
inline void select_unit(GLenum unit) {
    active_texture(unit);
    client_active_texture(unit);
}

// The material a mesh names, or null for -1 (or an index past the materials).
inline const zox_material* material_of(const zox_mesh& mesh, const zox_mdata* model) {
    if (!model || mesh.mtl < 0 || size_t(mesh.mtl) >= model->materials.size()) return nullptr;
    return &model->materials[size_t(mesh.mtl)];
}

// The GL name of model->textures[i]; 0 (no texture) for an index past the
// textures. A texture that failed to load already has the name 0.
inline GLuint texture_name(const zox_mdata* model, int32_t i) {
    return model && i >= 0 && size_t(i) < model->textures.size() ? model->textures[size_t(i)].tex_id : 0;
}

// A material drawn by the bump passes: a colour map and a bump map that
// loaded. One whose bump map was not found or not decoded is drawn as a plain
// material: the passes would dot3 with nothing and paint the light vectors.
inline bool is_bumped(const zox_material* m, const zox_mdata* model) {
    return m && m->tex != -1 && m->bump_tex != -1 && texture_name(model, m->bump_tex) != 0;
}

// A material drawn blended: alpha below 1, and not bump-mapped (the bump
// passes blend on their own).
inline bool is_blended(const zox_material* m, const zox_mdata* model) {
    return m && m->diffuse[3] < 1.0f && !is_bumped(m, model);
}

// Deletes the display lists of every material (each name once: materials of
// equal values share their lists) and sets the list fields to `none`.
void delete_material_lists(zox_mdata& model, uint32_t none);

// The vertices drawn for a mesh, or null when it has none.
inline zox_vertex* vertices_of(zox_mesh& mesh) {
    if (mesh.frames.empty() || mesh.frames[0].vertices.empty()) return nullptr;
    return mesh.frames[0].vertices.data();
}

// Points the vertex array at pos and the normal array at normal.
inline void set_position_array(const zox_vertex* v) {
    glVertexPointer(3, GL_FLOAT, VERTEX_STRIDE, vertex_field(v, offsetof(zox_vertex, pos)));
    glEnableClientState(GL_VERTEX_ARRAY);
}
inline void set_normal_array(const zox_vertex* v) {
    glNormalPointer(GL_FLOAT, VERTEX_STRIDE, vertex_field(v, offsetof(zox_vertex, normal)));
    glEnableClientState(GL_NORMAL_ARRAY);
}
// The client-active unit's coordinates: u, v (2 floats) or a 3-float field.
inline void set_texcoord_array(const zox_vertex* v, GLint size, size_t offset) {
    glTexCoordPointer(size, GL_FLOAT, VERTEX_STRIDE, vertex_field(v, offset));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Drawing leaves the texture-coordinate array enabled after a textured mesh. A
// later mesh drawn without a colour map must not let it point into the earlier
// mesh's (possibly shorter) vertex array: point it at this mesh's own u, v.
inline void keep_texcoords_in_bounds(const zox_vertex* v) {
    if (glIsEnabled(GL_TEXTURE_COORD_ARRAY))
        glTexCoordPointer(2, GL_FLOAT, VERTEX_STRIDE, vertex_field(v, offsetof(zox_vertex, u)));
}

}  // namespace zox_units

#endif
