// load_tga on arbitrary bytes. The reader takes a path, so each input is put in
// an in-memory file opened through /proc/self/fd.
#include <zox/textures.h>

#include "fuzz/common.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Headers of up to 16384 x 16384 are valid and allocate up to 1 GB, filled
    // from a short file in a second or so; past 256K pixels such inputs teach the
    // fuzzer nothing new and only slow it down (unless the caps are lifted).
    if (!zox_fuzz::full_size() && size >= 16 &&
        size_t(data[12] | data[13] << 8) * size_t(data[14] | data[15] << 8) > zox_fuzz::CAPPED_PIXELS)
        return 0;
    const std::string path = zox_fuzz::memory_file(data, size);
    if (path.empty()) return 0;
    // Odd-sized inputs ask for three components, even-sized ones for four.
    const int components = size % 2 ? 3 : 4;
    int w = 0, h = 0;
    unsigned char* pixels = load_tga(path.c_str(), components, &w, &h);
    if (pixels) {
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) std::abort();
        // Touch the last byte: the buffer must be as large as the size says.
        volatile unsigned char last = pixels[size_t(w) * h * components - 1];
        (void)last;
        std::free(pixels);
    } else if (tga_last_error < 1 || tga_last_error > 12) {
        std::abort();
    }
    return 0;
}
