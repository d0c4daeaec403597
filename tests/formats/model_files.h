// Small OBJ and glTF files written by the format tests, shared by the checks
// of the readers and the cross-check against assimp.
#ifndef ZOX_TEST_FORMATS_MODEL_FILES_H
#define ZOX_TEST_FORMATS_MODEL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// A unit quad in z = 0 with texture coordinates, its material "tex" with
// map_Kd quad.png (written too: 2 x 2, bottom row red then green, top row blue
// then white).
void write_textured_quad(const std::string& dir);
// The unit cube, each side its own material side0 .. side5 (written into
// cube.obj and cube.mtl), as quads.
void write_six_material_cube(const std::string& dir);

// A glTF document of one buffer: the JSON text with `buffer_uri` as the
// buffer's URI ("" for a .glb's binary chunk).
struct gltf_doc {
    std::string json;
    std::vector<uint8_t> bin;
};
// Two nodes: a root translated by (10, 0, 0) whose child is turned 90 degrees
// about +Z and holds a triangle (0,0,0) (1,0,0) (0,1,0) with texture
// coordinates (0,0) (1,0) (0,1); the root holds the same triangle itself.
gltf_doc two_node_gltf(const std::string& buffer_uri);
// A quad (two indexed triangles) whose material has base colour texture 0 from
// an image in the buffer: png bytes in a buffer view.
gltf_doc quad_with_embedded_png(const std::string& buffer_uri, const std::vector<uint8_t>& png);
// The .glb container of a document.
std::vector<uint8_t> glb(const gltf_doc& d);
// The bytes of a 2 x 2 PNG (bottom row first: red, green; blue, white).
std::vector<uint8_t> small_png();

}  // namespace formats

#endif
