// zox_unit: material display lists and the three dot3 bump-mapping passes.
#include <zox/camera.h>
#include <zox/units.h>

#include "units/unit_gl.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace zox_units;

namespace {

// Starts recording a new list into `list`; false (list 0) when no name is left.
bool begin_list(uint32_t& list) {
    list = glGenLists(1);
    if (list == 0) return false;
    glNewList(list, GL_COMPILE);
    return true;
}

void material_block(const zox_material& m) {
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m.emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m.shininess);
}

// A see-through material blends by its alpha (the caller turns depth writes
// off around it); every other list turns blending off.
void blending(const zox_material& m, const zox_mdata* model) {
    if (is_blended(&m, model)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void combine(GLint rgb, GLint source0, GLint source1) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, rgb);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, source0);
    if (source1) glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, source1);
}

// What a material's lists record: its values, the textures they bind and how
// it is drawn. Materials with the same key share their lists.
std::string list_key(const zox_material& m, const zox_mdata* model) {
    std::string key;
    auto put = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    put(m.ambient, sizeof m.ambient);
    put(m.diffuse, sizeof m.diffuse);
    put(m.specular, sizeof m.specular);
    put(m.emission, sizeof m.emission);
    put(&m.shininess, sizeof m.shininess);
    const GLuint colour = m.tex == -1 ? GLuint(-1) : texture_name(model, m.tex);
    const GLuint bump = is_bumped(&m, model) ? texture_name(model, m.bump_tex) : 0;
    put(&colour, sizeof colour);
    put(&bump, sizeof bump);
    return key;
}

}  // namespace

void zox_units::delete_material_lists(zox_mdata& model, uint32_t none) {
    std::unordered_set<uint32_t> deleted;
    for (zox_material& m : model.materials)
        for (uint32_t* list : {&m.list, &m.bump_list, &m.ambient_list}) {
            if (*list != 0 && *list != uint32_t(-1) && deleted.insert(*list).second) glDeleteLists(*list, 1);
            *list = none;
        }
}

void zox_unit::create_mtl_dp() {
    if (!mdata) return;
    delete_material_lists(*mdata, 0);
    // One set of lists per distinct material: a file of many equal materials
    // costs one list, and compiling lists gets dearer the more there are.
    std::unordered_map<std::string, const zox_material*> made;
    for (zox_material& m : mdata->materials) {
        const auto found = made.emplace(list_key(m, mdata), &m);
        if (!found.second) {
            m.list = found.first->second->list;
            m.bump_list = found.first->second->bump_list;
            m.ambient_list = found.first->second->ambient_list;
            continue;
        }

        if (m.tex == -1) {
            // No colour map: no bump lists either, whatever bump_tex says.
            if (begin_list(m.list)) {
                blending(m, mdata);
                glDisable(GL_TEXTURE_2D);
                glColor4f(m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]);
                material_block(m);
                glEndList();
            }
            continue;
        }
        if (is_bumped(&m, mdata)) {
            if (begin_list(m.bump_list)) {
                glDisable(GL_BLEND);
                material_block(m);
                create_bump_mtl_dp(unsigned(m.tex), unsigned(m.bump_tex));
                glEndList();
            }
            if (begin_list(m.ambient_list)) {
                create_bump_ambient(unsigned(m.tex), unsigned(m.bump_tex));
                glEndList();
            }
        }
        if (begin_list(m.list)) {
            blending(m, mdata);
            active_texture(GL_TEXTURE0_ARB);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture_name(mdata, m.tex));
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            material_block(m);
            glEndList();
        }
    }
}

void zox_unit::create_bump_mtl_dp(unsigned color_tex, unsigned bump_tex) {
    if (!mdata) return;
    const GLuint color = texture_name(mdata, int32_t(color_tex));

    // Unit 0: the light (or half-angle) vector normalised by the cube map.
    active_texture(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, zox_gl::normalization_cube_map);
    combine(GL_REPLACE, GL_TEXTURE, 0);
    // Unit 1: dot3 with the normal map.
    active_texture(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_name(mdata, int32_t(bump_tex)));
    combine(GL_DOT3_RGB_ARB, GL_PREVIOUS_ARB, GL_TEXTURE);
    // Unit 2: times the colour map.
    active_texture(GL_TEXTURE2_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, color);
    combine(GL_MODULATE, GL_PREVIOUS_ARB, GL_TEXTURE);
    // Unit 3: times the pass colour (material x light); its texel is unused,
    // but a unit whose texture is incomplete is skipped: a colour map that did
    // not load (texture 0) would drop the pass colour, so the normal map stands
    // in for it.
    active_texture(GL_TEXTURE3_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, color ? color : texture_name(mdata, int32_t(bump_tex)));
    combine(GL_MODULATE, GL_PREVIOUS_ARB, GL_PRIMARY_COLOR_ARB);
}

void zox_unit::create_bump_ambient(unsigned color_tex, unsigned /*bump_tex*/) {
    if (!mdata) return;
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
        active_texture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    active_texture(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_name(mdata, int32_t(color_tex)));
    combine(GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR_ARB);
}

namespace {

// Light and half-angle vectors in each drawn vertex's tangent space, at most once
// per stamp. Neither vector is normalised: the cube map does that per pixel.
void update_tangent_vectors(const zox_draw_buffer& buf, zox_vertex* v, unsigned stamp, const zox_point& light_pos,
                            const zox_point& eye) {
    const zox_point away(0, 0, -1);
    for (uint32_t i = 0; i < buf.count; ++i) {
        zox_vertex& x = v[buf.indices[i]];
        if (x.ts_stamp >= stamp) continue;
        const zox_point l = light_pos - x.pos;
        const float ln = x.normal.dot(l);
        if (ln > 0) {
            const zox_point e = eye - x.pos;
            x.ts_light = zox_point(x.tangent.dot(l), x.binormal.dot(l), ln);
            x.ts_half = (zox_point(x.tangent.dot(e), x.binormal.dot(e), x.normal.dot(e)) + x.ts_light) * 0.5f;
        } else {
            x.ts_light = x.ts_half = away;
        }
        x.ts_stamp = stamp;
    }
}

}  // namespace

void zox_unit::draw_bump(zox_mesh* mesh, unsigned frame, zox_camera* camera, zox_light* light) {
    if (!mesh || !camera || !light) return;
    const zox_material* m = material_of(*mesh, mdata);
    zox_vertex* v = vertices_of(*mesh);
    const zox_draw_buffer& buf = mesh->dbuf;
    if (!m || !v || buf.count == 0 || !buf.indices) return;
    const GLsizei count = GLsizei(buf.count);

    update_tangent_vectors(buf, v, frame, light->pos, camera->origin);

    // Diffuse pass: dot3(cube(ts_light), normal map) x colour map x diffuse.
    glCallList(m->bump_list);
    select_unit(GL_TEXTURE0_ARB);
    set_texcoord_array(v, 3, offsetof(zox_vertex, ts_light));
    select_unit(GL_TEXTURE1_ARB);
    set_texcoord_array(v, 2, offsetof(zox_vertex, u));
    select_unit(GL_TEXTURE2_ARB);
    set_texcoord_array(v, 2, offsetof(zox_vertex, u));
    active_texture(GL_TEXTURE3_ARB);
    glColor3f(m->diffuse[0] * light->diffuse[0], m->diffuse[1] * light->diffuse[1], m->diffuse[2] * light->diffuse[2]);
    set_position_array(v);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, buf.indices);

    // Specular pass, added: the same with the half-angle vector. Units 1 and 2
    // keep their u, v arrays from the diffuse pass.
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_BLEND);
    select_unit(GL_TEXTURE0_ARB);
    set_texcoord_array(v, 3, offsetof(zox_vertex, ts_half));
    active_texture(GL_TEXTURE3_ARB);
    glColor3f(m->specular[0] * light->specular[0], m->specular[1] * light->specular[1],
              m->specular[2] * light->specular[2]);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, buf.indices);

    // Ambient pass: the colour map times ambient on unit 0. Client state is not recorded
    // by display lists, so the coordinate arrays of units 1 to 3 go off here.
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
        client_active_texture(unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glCallList(m->ambient_list);
    select_unit(GL_TEXTURE0_ARB);
    set_texcoord_array(v, 2, offsetof(zox_vertex, u));
    // Ambient light reaches the faces turned away from the light too.
    glColor3f(m->ambient[0] * light->ambient[0], m->ambient[1] * light->ambient[1], m->ambient[2] * light->ambient[2]);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, buf.indices);
}
