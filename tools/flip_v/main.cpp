// flip_v: rewrites every texture coordinate v of a 3DS file as 1 - v.
//
//   flip_v IN.3ds OUT.3ds
//
// For models made for the library before it read v as other programs write
// it (such models show their textures upside down now). IN and OUT may be the
// same file.
#include "write3ds.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.3ds OUT.3ds\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t turned = write3ds::flip_v(bytes);
    if (!write3ds::save(argv[2], bytes)) {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%s: %zu texture coordinates turned\n", argv[2], turned);
    return 0;
}
