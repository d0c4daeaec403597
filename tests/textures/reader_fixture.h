// Shared by the tests of the image readers (load_gif_rgba, load_jpeg_rgba and
// the others of texture_loader.h): one reader run on one file.
#ifndef ZOX_TEST_READER_FIXTURE_H
#define ZOX_TEST_READER_FIXTURE_H

#include "support/test_util.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace reader_fixture {

struct decoded {
    bool ok = false;
    int width = -1, height = -1;
    std::vector<uint8_t> pixels;  // RGBA, as the reader returned them
    std::string out;              // what the reader printed
};

typedef unsigned char* (*reader_fn)(const char*, int*, int*);

// Runs reader on path with standard output captured; takes and frees what it
// returns.
inline decoded decode(reader_fn reader, const std::string& path) {
    decoded d;
    unsigned char* p = nullptr;
    d.out = zox_test::capture_stdout([&] { p = reader(path.c_str(), &d.width, &d.height); });
    if (p) {
        d.ok = true;
        d.pixels.assign(p, p + size_t(d.width) * d.height * 4);
        std::free(p);
    }
    return d;
}

}  // namespace reader_fixture

#endif
