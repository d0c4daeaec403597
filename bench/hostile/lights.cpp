// One frame of local-light choice for 2,000 references of one unit among 20,000
// lights, chosen from the list itself (each choice looks at every light) and
// through a zox_light_index (made once for the frame). Prints both times.
#include <zox.h>

#include "support/headless_gl.h"
#include "support/model_builders.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

int main() {
    if (!zox_test::ensure_gl()) return 1;
    using zox_test::vertex;
    zox_mdata* model = new zox_mdata;
    model->meshes.push_back(
        zox_test::make_mesh({vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {zox_test::face(0, 1, 2)}, 0));
    zox_test::built_unit unit;
    if (!unit.build(model)) return 1;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> at(-1000, 1000);
    std::vector<zox_light> lights(20000);
    for (zox_light& l : lights) l.pos = zox_point(at(rng), at(rng), at(rng)), l.range = 20;
    std::vector<zox_unitref> refs(2000);
    zox_unit* levels[1] = {&unit};
    for (zox_unitref& r : refs) {
        zox_coordsys frame;
        frame.origin = zox_point(at(rng), at(rng), at(rng));
        r.set_unit(levels, 1, frame, false, true, false);
    }
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    for (zox_unitref& r : refs) r.set_local_light(&lights, &lights, false);
    auto t1 = clock::now();
    const zox_light_index index(&lights);
    for (zox_unitref& r : refs) r.set_local_light(index, index, false);
    auto t2 = clock::now();
    std::printf(
        "2,000 references, 20,000 lights, one frame: from the list %.3f s, through an index %.4f s "
        "(the index made in that time)\n",
        std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
    return 0;
}
