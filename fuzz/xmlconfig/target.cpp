// zox_xmlconfig::parse_xmlconfig and get_camera on arbitrary bytes. The reader
// takes a UTF-16 file name, so each input is put in an in-memory file opened
// through /proc/self/fd. get_camera runs whether or not the parse succeeded
// (without a document it must only log), twice on one camera, then release()
// twice.
#include <zox/scene.h>

#include "fuzz/common.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zox_fuzz::quiet_in_empty_dir("xmlconfig");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zox_fuzz::memory_file(data, size);
    if (path.empty()) return 0;
    std::vector<unsigned short> wide(path.begin(), path.end());
    wide.push_back(0);
    zox_xmlconfig config;
    const bool parsed = config.parse_xmlconfig(wide.data());
    zox_camera camera;
    const bool applied = config.get_camera(camera);
    if (applied && !parsed) std::abort();  // no document, nothing to apply
    config.get_camera(camera);
    config.release();
    config.release();
    return 0;
}
