// zox_unit local lights: choosing, per mesh, the application's lights that reach
// the mesh's bounding sphere.
#include <zox/units.h>

namespace {

const float FAR_AWAY = 65535.0f;

// |p - c| - r * 1.732 (the box radius scaled to an enclosing sphere), 65535 past
// the light's range, 0 inside the sphere.
float distance_to_mesh(const zox_point& p, float range, const zox_mesh& mesh) {
    float d = (p - mesh.size.center).len() - mesh.size.radius * 1.732f;
    if (d > range) d = FAR_AWAY;
    if (d <= 0) d = 0;
    return d;
}

bool is_chosen(const zox_light* const set[3], const zox_light* l) {
    return set[0] == l || set[1] == l || set[2] == l;
}

// The first set takes, slot by slot, the nearest remaining eligible light (the
// earlier one on a tie); the second takes the last remaining eligible light in
// array order.
void choose(const zox_light* set[3], bool nearest, const std::vector<zox_light>& list,
            const zox_mesh& mesh, const zox_matrix3& rot, const zox_point& origin) {
    for (int j = 0; j < 3; ++j) {
        float best = FAR_AWAY;
        for (const zox_light& l : list) {
            if (is_chosen(set, &l)) continue;
            const float d = distance_to_mesh(rot * (l.pos - origin), l.range, mesh);
            if (!(d < l.range)) continue;
            if (nearest) {
                if (d < best) {
                    set[j] = &l;
                    best = d;
                }
            } else if (d < FAR_AWAY) {
                set[j] = &l;
            }
        }
    }
}

}  // namespace

void zox_unit::set_local_light(bool first, const std::vector<zox_light>* list,
                               const zox_matrix3& rot, const zox_point& origin) {
    if (!mdata) return;
    for (zox_mesh& mesh : mdata->meshes) {
        const zox_light** set = first ? mesh.lights : mesh.bump_lights;
        set[0] = set[1] = set[2] = nullptr;
        if (list && !list->empty()) choose(set, first, *list, mesh, rot, origin);
    }
}

float zox_unit::dist_from_mesh(const zox_light* light, const zox_mesh* mesh) const {
    if (!light || !mesh) return FAR_AWAY;
    return distance_to_mesh(light->pos, light->range, *mesh);
}
