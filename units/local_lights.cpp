// zox_unit local lights: choosing, per mesh, the application's lights that reach
// the mesh's bounding sphere.
#include <zox/units.h>

#include <algorithm>
#include <cmath>
#include <utility>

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

bool is_chosen(const zox_light* const set[3], const zox_light* l) { return set[0] == l || set[1] == l || set[2] == l; }

// The first set takes, slot by slot, the nearest remaining eligible light (the
// earlier one on a tie); the second takes the last remaining eligible light in
// array order. Only the lights named by `among` (ascending) are looked at, or
// every light when it is null.
void choose(const zox_light* set[3], bool nearest, const std::vector<zox_light>& list,
            const std::vector<uint32_t>* among, const zox_mesh& mesh, const zox_matrix3& rot, const zox_point& origin) {
    const size_t n = among ? among->size() : list.size();
    for (int j = 0; j < 3; ++j) {
        float best = FAR_AWAY;
        for (size_t k = 0; k < n; ++k) {
            const zox_light& l = list[among ? (*among)[k] : k];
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

// Whether rot keeps lengths (its columns orthonormal, to float precision):
// only then are distances in model space the distances in the list's space.
bool keeps_lengths(const zox_matrix3& rot) {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            float dot = 0;
            for (int r = 0; r < 3; ++r) dot += rot.m[3 * a + r] * rot.m[3 * b + r];
            if (std::fabs(dot - (a == b ? 1.0f : 0.0f)) > 1e-4f) return false;
        }
    return true;
}

// Lights whose range is more than this many cells go to the index's list of
// wide lights, looked at by every query.
const float WIDE_CELLS = 4;
// Cell coordinates are kept within +-2^20 (21 bits each in a key).
const int64_t CELL_LIMIT = int64_t(1) << 20;

int64_t cell_of(float v, float cell) {
    const double c = std::floor(double(v) / double(cell));
    return c < double(-CELL_LIMIT) ? -CELL_LIMIT : c > double(CELL_LIMIT - 1) ? CELL_LIMIT - 1 : int64_t(c);
}

uint64_t key_of(int64_t x, int64_t y, int64_t z) {
    const uint64_t mask = (uint64_t(1) << 21) - 1;
    return (uint64_t(x + CELL_LIMIT) & mask) << 42 | (uint64_t(y + CELL_LIMIT) & mask) << 21 |
           (uint64_t(z + CELL_LIMIT) & mask);
}

bool finite(const zox_point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

void zox_unit::set_local_light(bool first, const std::vector<zox_light>* list, const zox_matrix3& rot,
                               const zox_point& origin) {
    if (!mdata) return;
    for (zox_mesh& mesh : mdata->meshes) {
        const zox_light** set = first ? mesh.lights : mesh.bump_lights;
        set[0] = set[1] = set[2] = nullptr;
        if (list && !list->empty()) choose(set, first, *list, nullptr, mesh, rot, origin);
    }
}

float zox_unit::dist_from_mesh(const zox_light* light, const zox_mesh* mesh) const {
    if (!light || !mesh) return FAR_AWAY;
    return distance_to_mesh(light->pos, light->range, *mesh);
}

void zox_unit::set_local_light(bool first, const zox_light_index& index, const zox_matrix3& rot,
                               const zox_point& origin) {
    const std::vector<zox_light>* list = index.list();
    if (!mdata) return;
    const bool indexed = keeps_lengths(rot);
    std::vector<uint32_t> near;
    for (zox_mesh& mesh : mdata->meshes) {
        const zox_light** set = first ? mesh.lights : mesh.bump_lights;
        set[0] = set[1] = set[2] = nullptr;
        if (!list || list->empty()) continue;
        // The mesh's centre in the list's space: model = rot (world - origin).
        zox_matrix3 back = rot;
        back.transpose();
        const zox_point centre = back * mesh.size.center + origin;
        const float radius = mesh.size.radius * 1.732f;
        if (!indexed || !finite(centre) || !std::isfinite(radius)) {
            choose(set, first, *list, nullptr, mesh, rot, origin);
            continue;
        }
        index.near(centre, radius, near);
        choose(set, first, *list, &near, mesh, rot, origin);
    }
}

zox_light_index::zox_light_index(const std::vector<zox_light>* list) { rebuild(list); }

void zox_light_index::rebuild(const std::vector<zox_light>* list) {
    list_ = list;
    wide_.clear();
    keys_.clear();
    lights_.clear();
    reach_ = 0;
    if (!list || list->empty()) return;
    // The cell is the median range, so that a typical light spans a few cells.
    std::vector<float> ranges;
    for (const zox_light& l : *list)
        if (l.range > 0 && std::isfinite(l.range)) ranges.push_back(l.range);
    if (ranges.empty()) ranges.push_back(1);
    std::nth_element(ranges.begin(), ranges.begin() + ranges.size() / 2, ranges.end());
    cell_ = std::max(ranges[ranges.size() / 2], 1e-3f);
    std::vector<std::pair<uint64_t, uint32_t>> cells;
    for (uint32_t i = 0; i < uint32_t(list->size()); ++i) {
        const zox_light& l = (*list)[i];
        // A light of range 0 or less (or not a number) reaches nothing.
        if (!(l.range > 0)) continue;
        if (!finite(l.pos) || !(l.range <= WIDE_CELLS * cell_)) {
            wide_.push_back(i);
            continue;
        }
        reach_ = std::max(reach_, l.range);
        cells.push_back({key_of(cell_of(l.pos.x, cell_), cell_of(l.pos.y, cell_), cell_of(l.pos.z, cell_)), i});
    }
    std::sort(cells.begin(), cells.end());
    for (const auto& c : cells) {
        keys_.push_back(c.first);
        lights_.push_back(c.second);
    }
}

void zox_light_index::near(const zox_point& center, float radius, std::vector<uint32_t>& out) const {
    out.assign(wide_.begin(), wide_.end());
    if (!lights_.empty()) {
        // A little more than the reach, for the rounding of the distances.
        const float r = (radius + reach_) * 1.001f + 1e-3f;
        int64_t lo[3], hi[3];
        uint64_t count = 1;
        for (int k = 0; k < 3; ++k) {
            lo[k] = cell_of(center[unsigned(k)] - r, cell_);
            hi[k] = cell_of(center[unsigned(k)] + r, cell_);
            count *= uint64_t(hi[k] - lo[k] + 1);
        }
        if (!std::isfinite(r) || count > lights_.size()) {
            // More cells than lights: every light is as quick to look at.
            out.insert(out.end(), lights_.begin(), lights_.end());
        } else {
            for (int64_t x = lo[0]; x <= hi[0]; ++x)
                for (int64_t y = lo[1]; y <= hi[1]; ++y)
                    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                        const uint64_t key = key_of(x, y, z);
                        const auto range = std::equal_range(keys_.begin(), keys_.end(), key);
                        for (auto it = range.first; it != range.second; ++it)
                            out.push_back(lights_[size_t(it - keys_.begin())]);
                    }
        }
    }
    std::sort(out.begin(), out.end());
}
