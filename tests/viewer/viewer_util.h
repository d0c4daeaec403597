// Shared by the viewer tests: where the program and the sample scene are,
// running the program, small scene files and PNG frames.
#ifndef ZOX_TEST_VIEWER_UTIL_H
#define ZOX_TEST_VIEWER_UTIL_H

#include "process.h"

#include <cstdint>
#include <string>
#include <vector>

std::string zox_program();
std::string sample_scene();  // build/apps/sample/scene.xml
std::string sample_dir();    // its folder
std::string golden_dir();    // tests/viewer/golden in the source tree

// zox with these arguments, in cwd.
run_result run_zox(const std::vector<std::string>& args, const std::string& cwd = "");

// A <camera> the library and the viewer both accept.
std::string camera_xml();
// "<scene>" + camera_xml() + body + "</scene>".
std::string scene_xml(const std::string& body);

// A 3DS box of six quads, each its own mesh (flat normals), centred at
// (cx, cy, cz) with half sizes (hx, hy, hz): its +z face red, its -z face
// blue, the other four grey; dark ambient colours, so that a face the light
// does not reach stays dark.
std::vector<uint8_t> box_model(float cx, float cy, float cz, float hx, float hy, float hz);

struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;  // R, G, B, top row first
};
bool read_png(const std::string& path, rgb_image& out);
bool write_png(const std::string& path, const rgb_image& img);

#endif
