// write3ds: writes a large synthetic 3DS file (grid meshes, one textured
// material, texture coordinates) for benchmarks and manual tests.
//
//   write3ds OUT.3ds [MESHES [TRIANGLES [MAP_NAME]]]
//
// Defaults: 32 meshes, 1,600,000 triangles, map "synthetic.tga".
#include "write3ds.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s OUT.3ds [MESHES [TRIANGLES [MAP_NAME]]]\n", argv[0]);
        return 2;
    }
    const unsigned long meshes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32;
    const unsigned long triangles = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1600000;
    const std::string map = argc > 4 ? argv[4] : "synthetic.tga";
    if (meshes == 0 || meshes > 100000 || triangles > 4000000000ul) {
        std::fprintf(stderr, "%s: MESHES must be 1..100000 and TRIANGLES below 4e9\n", argv[0]);
        return 2;
    }
    const write3ds::model m = write3ds::synthetic_model(uint32_t(meshes), uint32_t(triangles), map);
    size_t faces = 0;
    for (const write3ds::mesh& me : m.meshes) faces += me.faces.size() / 3;
    const std::vector<uint8_t> bytes = write3ds::write_model(m);
    if (!write3ds::save(argv[1], bytes)) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %zu meshes, %zu triangles, %zu bytes\n", argv[1], m.meshes.size(), faces, bytes.size());
    return 0;
}
