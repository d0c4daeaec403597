// The viewer's read_scene on arbitrary bytes, put in an in-memory file opened
// through /proc/self/fd. A failure must say why; a success must hold only what
// the reader promises to have checked.
#include "fuzz/common.h"
#include "scene_file.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool finite(const zox_point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Meant for a scene whose read succeeded; any broken promise aborts, which the fuzzer reports as a
// crash.
void check(const scene& s) {
    for (const scene_model& m : s.models) {
        if (m.levels.empty() || m.levels.size() > 3) std::abort();
        for (const scene_level& l : m.levels)
            if (l.file.empty() || l.subdivide < 0 || l.subdivide > SCENE_MAX_SUBDIVIDE) std::abort();
        // The scale test is negated so that NaN, which fails every comparison, aborts too; x <= 0
        // would let it through.
        if (!(m.scale.x > 0 && m.scale.y > 0 && m.scale.z > 0) || !finite(m.position) || !finite(m.rotate))
            std::abort();
        // An octree model has exactly one level, as an empty list has already aborted above.
        if (m.octree && (m.levels.size() > 1 || m.billboard != billboard_kind::none)) std::abort();
        if (m.ground && !s.terrain.present) std::abort();
    }
    if (s.terrain.present && (s.terrain.heightmap.empty() || !(s.terrain.threshold >= 0 && s.terrain.threshold <= 255)))
        std::abort();
    for (const scene_light& l : s.lights)
        if (!(l.light.range > 0) || !finite(l.light.pos)) std::abort();
    // Path and frame count must agree: a path with 0 frames aborts, and so does an empty path with
    // 10.
    if (s.path.empty() != (s.path_frames == 0) || s.path_frames > SCENE_MAX_FRAMES) std::abort();
    if (s.hud_size < 6 || s.hud_size > 72 || s.hud_font.empty()) std::abort();
    // Requires 0 < near_plane < far_plane; equal planes or a NaN abort.
    if (!(s.camera.far_plane > s.camera.near_plane) || !(s.camera.near_plane > 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("scene");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zox_fuzz::memory_file(data, size);
    if (path.empty()) return 0;
    scene s;
    // Fresh for each input, so an earlier message cannot mask a failure that gives no reason.
    std::string error;
    if (read_scene(path.c_str(), s, error))
        check(s);
    else if (error.empty())
        std::abort();
    return 0;
}
