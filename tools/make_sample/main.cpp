// zox_make_sample: writes every asset of the viewer's sample scene.
//
//   zox_make_sample OUTDIR
//
// gives OUTDIR/Data/ (terrain.tga, the heightmap; ground.tga, brick.tga,
// roof.tga, stone.tga, stone_normal.tga, tree.tga) and OUTDIR/models/
// (house.3ds, monument.3ds, statue.3ds, tree.3ds). The same bytes every run.
#include "models.h"
#include "pictures.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// mkdir makes one level only, so the parent must exist already. A path that is there already
// counts as success, which lets the tool run again over its earlier output.
bool make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "zox_make_sample: cannot make %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zox_make_sample OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1], data = out + "/Data", models = out + "/models";
    // OUTDIR comes first because the other two lie inside it; the first failure stops the chain,
    // and make_dir has already printed the reason.
    if (!make_dir(out) || !make_dir(data) || !make_dir(models)) return 1;

    // A failed write clears this flag and the remaining files are still tried, so one run reports
    // each file that failed; the exit status then becomes 1.
    bool ok = true;
    auto picture = [&](const char* name, const sample::image& img) {
        if (!sample::write_tga(data + "/" + name, img)) {
            std::fprintf(stderr, "zox_make_sample: cannot write %s/%s\n", data.c_str(), name);
            ok = false;
        }
    };
    auto model = [&](const char* name, const write3ds::model& m) {
        if (!write3ds::save(models + "/" + name, write3ds::write_model(m))) {
            std::fprintf(stderr, "zox_make_sample: cannot write %s/%s\n", models.c_str(), name);
            ok = false;
        }
    };

    // Kept for ground_texture below, which colours the ground from these same heights. Another map
    // there would put rock and dirt where terrain.tga has no slope or plateau.
    const hmap_gen::heightmap heights = sample::terrain_heights();
    if (!hmap_gen::write_tga(data + "/terrain.tga", heights)) {
        std::fprintf(stderr, "zox_make_sample: cannot write %s/terrain.tga\n", data.c_str());
        ok = false;
    }
    picture("ground.tga", sample::ground_texture(heights));
    picture("brick.tga", sample::brick_texture());
    picture("roof.tga", sample::roof_texture());
    picture("stone.tga", sample::stone_texture());
    picture("stone_normal.tga", sample::stone_normals());
    picture("tree.tga", sample::tree_texture());
    model("house.3ds", sample::house());
    model("monument.3ds", sample::monument());
    model("statue.3ds", sample::statue());
    model("tree.3ds", sample::tree());
    return ok ? 0 : 1;
}
