// zox_unit drawing: one glDrawElements per mesh over its draw buffer, the
// outline mode, and one mesh from a buffer of the caller's.
#include <zox/camera.h>
#include <zox/units.h>

#include "textures/gl_current.h"
#include "units/unit_gl.h"

using namespace zox_units;

namespace {

// GL_LIGHT1 + k from the local light in slot k (its position moved into model
// space for this call only), or off when the slot is empty.
void set_local_lights(const zox_mesh& mesh, const zox_matrix3& rot, const zox_point& origin) {
    for (int k = 0; k < 3; ++k) {
        const GLenum id = GLenum(GL_LIGHT1 + k);
        const zox_light* l = mesh.lights[k];
        if (!l) {
            glDisable(id);
            continue;
        }
        const zox_point p = rot * (l->pos - origin);
        const float pos[4] = {p.x, p.y, p.z, 1.0f};
        glLightfv(id, GL_AMBIENT, l->ambient);
        glLightfv(id, GL_DIFFUSE, l->diffuse);
        glLightfv(id, GL_SPECULAR, l->specular);
        glLightfv(id, GL_POSITION, pos);
        glEnable(id);
    }
}

}  // namespace

unsigned zox_unit::draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, const zox_matrix3& rot,
                        const zox_point& origin, bool cx) {
    change_cxmode(cx);
    if (!gl_context_current("zox_unit::draw")) return 0;
    if (cx) return draw_cx(flag);
    if (!mdata) return 0;

    // Opaque meshes first, then the see-through ones over them, blended and
    // without writing depth, so that what lies behind them was drawn already.
    unsigned triangles = 0;
    bool any_blended = false;
    for (zox_mesh& mesh : mdata->meshes) {
        if (is_blended(material_of(mesh, mdata), mdata)) {
            any_blended = any_blended || mesh.dbuf.count;
            continue;
        }
        triangles += draw_one(mesh, camera, light, frame, rot, origin);
    }
    if (any_blended) {
        GLboolean depth_writes = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        glDepthMask(GL_FALSE);
        for (zox_mesh& mesh : mdata->meshes)
            if (is_blended(material_of(mesh, mdata), mdata))
                triangles += draw_one(mesh, camera, light, frame, rot, origin);
        glDepthMask(depth_writes);
    }
    return triangles;
}

unsigned zox_unit::draw_one(zox_mesh& mesh, zox_camera* camera, zox_light* light, unsigned frame,
                            const zox_matrix3& rot, const zox_point& origin) {
    zox_vertex* v = vertices_of(mesh);
    if (mesh.dbuf.count == 0 || !mesh.dbuf.indices || !v) return 0;

    const zox_material* m = material_of(mesh, mdata);
    if (!m || m->tex == -1) keep_texcoords_in_bounds(v);
    if (m) {
        if (m->tex == -1) {
            glCallList(m->list);
        } else if (is_bumped(m, mdata) && camera && (light || mesh.lights[0] || mesh.bump_lights[0])) {
            // The passes take their colours from the current colour, which
            // only reaches the combiners while lighting is off.
            const GLboolean lit = glIsEnabled(GL_LIGHTING);
            glDisable(GL_LIGHTING);
            // A local light is handed over as a copy moved into model space:
            // the application's record is never written.
            zox_light moved;
            zox_light* chosen = light;
            if (const zox_light* local = mesh.lights[0] ? mesh.lights[0] : mesh.bump_lights[0]) {
                moved = *local;
                moved.pos = rot * (local->pos - origin);
                chosen = &moved;
            }
            draw_bump(&mesh, frame, camera, chosen);
            if (lit) glEnable(GL_LIGHTING);
            return mesh.dbuf.count / 3;
        } else {
            glCallList(m->list);
            select_unit(GL_TEXTURE0_ARB);
            set_texcoord_array(v, 2, offsetof(zox_vertex, u));
        }
    }

    set_normal_array(v);
    set_position_array(v);
    if (light)
        glEnable(GL_LIGHT0);
    else
        glDisable(GL_LIGHT0);
    set_local_lights(mesh, rot, origin);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.dbuf.count), GL_UNSIGNED_INT, mesh.dbuf.indices);
    return mesh.dbuf.count / 3;
}

unsigned zox_unit::draw_cx(bool /*flag*/) {
    if (!mdata) return 0;
    unsigned faces = 0;
    for (zox_mesh& mesh : mdata->meshes) {
        glDisable(GL_LIGHTING);
        zox_vertex* v = vertices_of(mesh);
        if (mesh.dbuf.count == 0 || !mesh.dbuf.indices || !v) continue;
        glLineWidth(1.0f);
        glColor3f(1, 1, 1);
        set_position_array(v);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDrawElements(GL_LINES, GLsizei(mesh.dbuf.count), GL_UNSIGNED_INT, mesh.dbuf.indices);
        faces += mesh.dbuf.count / 6;
    }
    return faces;
}

unsigned zox_unit::draw_mesh(bool /*flag*/, zox_camera* camera, zox_light* light, unsigned frame, zox_mesh* mesh,
                             zox_mdata* model, zox_draw_buffer* buf) {
    if (!mesh || !buf || !gl_context_current("zox_unit::draw_mesh")) return 0;
    const uint32_t n = buf->count;
    zox_vertex* v = vertices_of(*mesh);
    if (n == 0 || !buf->indices || !v) return 0;

    const zox_mdata* owner = model ? model : mdata;
    const zox_material* m = material_of(*mesh, owner);
    if (!m || m->tex == -1) keep_texcoords_in_bounds(v);
    if (m) {
        glCallList(m->list);
        if (m->tex != -1) {
            if (is_bumped(m, owner) && light && camera) {
                // As in draw_one: the passes' colours reach the combiners only
                // with lighting off.
                const GLboolean lit = glIsEnabled(GL_LIGHTING);
                glDisable(GL_LIGHTING);
                draw_bump(mesh, frame, camera, light);
                if (lit) glEnable(GL_LIGHTING);
                return n / 3;
            }
            set_texcoord_array(v, 2, offsetof(zox_vertex, u));
        }
    }
    set_normal_array(v);
    set_position_array(v);
    if (light)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    // A see-through material blends over what is there without hiding what
    // the caller draws behind it later.
    const bool blended = is_blended(m, owner);
    GLboolean depth_writes = GL_TRUE;
    if (blended) {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        glDepthMask(GL_FALSE);
    }
    glDrawElements(GL_TRIANGLES, GLsizei(n), GL_UNSIGNED_INT, buf->indices);
    if (blended) glDepthMask(depth_writes);
    return n / 3;
}
