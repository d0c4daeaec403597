// Unit references: a frame, a scale and up to three levels of detail.
#include <zox/camera.h>
#include <zox/units.h>

#include <GL/gl.h>

// Starts with three empty slots. Until set_unit fills slot 0, draw returns 0 and get_size leaves
// its output untouched.
zox_unitref::zox_unitref(const zox_point& origin, const zox_point& x, const zox_point& y, const zox_point& z,
                         const zox_point& scale_, bool cull_, bool is_lod_, bool local_lights_, bool static_lights_)
    : csys(origin, x, y, z),
      scale(scale_),
      units{nullptr, nullptr, nullptr},
      lod(0),
      cull(cull_),
      is_lod(is_lod_),
      local_lights(local_lights_),
      static_lights(static_lights_) {}

// Copies the unit pointers, not the models, so both references draw the same units. The level
// restarts at 0; draw picks it again once the reference passes culling.
zox_unitref::zox_unitref(const zox_unitref& other)
    : csys(other.csys.origin, other.csys.x_axis, other.csys.y_axis, other.csys.z_axis),
      scale(other.scale),
      units{other.units[0], other.units[1], other.units[2]},
      lod(0),
      cull(other.cull),
      is_lod(other.is_lod),
      local_lights(other.local_lights),
      static_lights(other.static_lights) {}

// Leaves lod as it was, since draw chooses it anew before using it.
zox_unitref& zox_unitref::operator=(const zox_unitref& other) {
    set_csys(other.csys);
    scale = other.scale;
    for (int i = 0; i < 3; ++i) units[i] = other.units[i];
    cull = other.cull;
    is_lod = other.is_lod;
    local_lights = other.local_lights;
    static_lights = other.static_lights;
    return *this;
}

void zox_unitref::set_unit(zox_unit** list, int n, const zox_coordsys& place, bool cull_, bool local_lights_,
                           bool static_lights_) {
    // Clearing all three slots first keeps a shorter list from leaving old levels behind. A null
    // list empties the reference, and entries past the third are ignored.
    for (int i = 0; i < 3; ++i) units[i] = nullptr;
    for (int i = 0; list && i < n && i < 3; ++i) units[i] = list[i];
    set_csys(place);
    cull = cull_;
    local_lights = local_lights_;
    static_lights = static_lights_;
    is_lod = n != 1;
}

void zox_unitref::get_csys(zox_coordsys& out) const {
    out.origin = csys.origin;
    out.x_axis = csys.x_axis;
    out.y_axis = csys.y_axis;
    out.z_axis = csys.z_axis;
}

void zox_unitref::set_csys(const zox_coordsys& in) {
    csys.origin = in.origin;
    csys.x_axis = in.x_axis;
    csys.y_axis = in.y_axis;
    csys.z_axis = in.z_axis;
}

// Gives the box of level 0 in model space, without scale or placement. With no unit or no model
// there, out keeps its old value.
void zox_unitref::get_size(zox_size& out) const {
    if (units[0] && units[0]->mdata) out = units[0]->mdata->size;
}

// The moving lights reach every level on each call. The fixed ones are skipped only if keep and
// static_lights are both set, so the units then go on with what they were given before.
void zox_unitref::set_local_light(const zox_light_index& fixed, const zox_light_index& moving, bool keep) {
    if (!local_lights) return;
    const zox_matrix3 rot = csys.get_matrix3();
    const zox_point origin = csys.origin;
    if (!keep || !static_lights)
        for (zox_unit* u : units)
            if (u) u->set_local_light(true, fixed, rot, origin);
    for (zox_unit* u : units)
        if (u) u->set_local_light(false, moving, rot, origin);
}

zox_unit* zox_unitref::get_unit(int i) const { return i >= 0 && i <= 2 ? units[i] : nullptr; }

void zox_unitref::set_local_light(const std::vector<zox_light>* fixed, const std::vector<zox_light>* moving,
                                  bool keep) {
    if (!local_lights) return;
    const zox_matrix3 rot = csys.get_matrix3();
    const zox_point origin = csys.origin;
    if (!keep || !static_lights)
        for (zox_unit* u : units)
            if (u) u->set_local_light(true, fixed, rot, origin);
    for (zox_unit* u : units)
        if (u) u->set_local_light(false, moving, rot, origin);
}

// Moves the camera and light into the reference's space instead of moving the box out of it, so
// culling and level choice can use the model's stored box. Returns 0 when culled.
unsigned zox_unitref::draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, bool cx) {
    if (!camera || !units[0] || !units[0]->mdata) return 0;

    // World to reference space.
    const zox_matrix3 rot = csys.get_matrix3();
    const zox_point o = csys.origin;
    const zox_point cam_origin = camera->origin, cam_x = camera->x_axis, cam_y = camera->y_axis, cam_z = camera->z_axis;
    // Positions lose the origin before rotation; the axes are directions and only rotate.
    camera->origin = rot * (cam_origin - o);
    camera->x_axis = rot * cam_x;
    camera->y_axis = rot * cam_y;
    camera->z_axis = rot * cam_z;
    camera->update_vectors();
    zox_point light_pos;
    if (light) {
        light_pos = light->pos;
        light->pos = rot * (light_pos - o);
    }

    const zox_size& size = units[0]->mdata->size;
    camera->calculate_normal_frustum();
    unsigned result = 0;
    // The radius is half the box's longest side, so a corner can lie about sqrt(3) times as far
    // from the centre: a cube of side 2 has radius 1 and corners at 1.732.
    if (!cull || camera->normal_frustum.is_sphere_in_frustum(size.center, size.radius * 1.732f) != SIDE_OUT) {
        // The level follows the distance in radii of level 0's box; scale is
        // not applied. A NaN ratio (zero radius, camera at the centre) picks 0.
        const float ratio = (camera->origin - size.center).len() / size.radius;
        // With radius 2, a distance of 26 gives ratio 13 and level 1; exactly 12 still gives 0. An
        // empty slot falls back to the next finer level, and the loop ends because slot 0 was
        // checked on entry.
        lod = ratio > 15 ? 2 : ratio > 12 ? 1 : 0;
        while (!units[lod]) --lod;

        glPushMatrix();
        // OpenGL applies the last matrix first, so vertices are scaled along the model's own axes
        // and then placed.
        glMultMatrixf(csys.get_reverse());
        glScalef(scale.x, scale.y, scale.z);
        result = units[lod]->draw(flag, camera, light, frame, rot, csys.origin, cx);
        glPopMatrix();
    }

    // The caller's objects were changed in place; without this, the next reference would transform
    // positions already moved into this one's space.
    if (light) light->pos = light_pos;
    camera->origin = cam_origin;
    camera->x_axis = cam_x;
    camera->y_axis = cam_y;
    camera->z_axis = cam_z;
    return result;
}
