// Test access to a terrain's protected state.
#ifndef ZOX_TESTS_TERRAIN_PROBE_H
#define ZOX_TESTS_TERRAIN_PROBE_H

#include <zox/terrain.h>

#include "heightmap.h"
#include "support/test_util.h"

#include <string>
#include <vector>

struct roam_probe : zox_roam {
    using zox_roam::change_cxmode;
    using zox_roam::cx_mode;
    using zox_roam::hdata;
    using zox_roam::hmap_height;
    using zox_roam::hmap_width;
    using zox_roam::max_level;
    using zox_roam::mdata;
    using zox_roam::min_level;
    using zox_roam::root_a;
    using zox_roam::root_b;
    using zox_roam::tex_height;
    using zox_roam::tex_width;

    const std::vector<zox_vertex>& vertices() const { return model().meshes[0].frames[0].vertices; }
    const std::vector<zox_face>& faces() const { return model().meshes[0].faces.faces; }
};

// A texture record that stands for a loaded texture: no file is read for it.
inline zox_texture texture_record(uint32_t id = 7, uint16_t w = 256, uint16_t h = 256) {
    zox_texture t;
    t.tex_id = id;
    t.width = w;
    t.height = h;
    return t;
}

// Writes map as name in dir (bottom row first) and returns name.
inline std::string write_map(const zox_test::temp_dir& dir, const std::string& name, const hmap_gen::heightmap& map) {
    const std::vector<uint8_t> bytes = hmap_gen::tga_bytes(map);
    zox_test::write_bytes(dir.file(name), bytes);
    return name;
}

#endif
