// Calls what issues OpenGL commands without ever making a context, and prints
// what each call returned and the failure it reported. Run in a folder holding
// "tex.tga", "model.3ds" (which names tex.tga) and the heightmap "hmap.tga".
#include <zox.h>

#include <cstdio>

int main() {
    zox_set_log_sink([](int, const char*, void*) {}, nullptr);
    unsigned short w = 0, h = 0;
    std::printf("load_texture %u: %s\n", load_texture("tex.tga", &w, &h, true, true), zox_last_error());
    zox_unit unit;
    std::printf("zox_unit::load_3ds %d: %s\n", unit.load_3ds("model.3ds", "", 0), zox_last_error());
    zox_text text;
    text.build_font("DejaVu Sans", 12);
    std::printf("zox_text::build_font: %s\n", zox_last_error());
    std::printf("GenNormalizationCubeMap %d: %s\n", GenNormalizationCubeMap(4), zox_last_error());
    zox_camera camera;
    std::printf("zox_unit::draw %u: %s\n", unit.draw(false, &camera, nullptr, 1, zox_matrix3(), zox_point(), false),
                zox_last_error());
    zox_roam terrain;
    std::printf("zox_roam::init %d: %s\n", terrain.init("", "hmap.tga", nullptr, 1, nullptr), zox_last_error());
    return 0;
}
