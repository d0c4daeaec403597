// A walk over a 3DS file's chunks that records what the file holds beside what
// the library reads from it: object names, every material group, every map,
// values in forms the library skips, smoothing groups, local frames, second
// vertex sets, keyframer nodes, lights and cameras. Needs no OpenGL context.
#ifndef ZOX_APPS_CHUNK_SURVEY_H
#define ZOX_APPS_CHUNK_SURVEY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct inspected_map {
    uint16_t id;       // the map chunk: 0xA200 colour, 0xA230 bump, others unused
    std::string name;  // file name, whole; "" = none
};

struct inspected_material {
    std::string name;
    std::vector<inspected_map> maps;
    // Values stored in no form the library reads, e.g. "diffuse colour".
    std::vector<std::string> skipped_values;
};

struct inspected_group {
    std::string material;
    uint32_t faces;
};

// One triangle mesh, in the order the library appends meshes.
struct inspected_mesh {
    std::string object;
    uint32_t vertex_sets = 0;
    uint32_t faces = 0;
    std::vector<inspected_group> groups;  // material groups in file order
    bool smoothing = false;               // 0x4150
    bool local_frame = false;             // 0x4160
};

struct inspected_file {
    std::vector<inspected_material> materials;
    std::vector<inspected_mesh> meshes;
    uint32_t lights = 0;
    uint32_t cameras = 0;
    uint64_t keyframe_bytes = 0;            // total length of 0xB000 chunks
    std::vector<std::string> object_nodes;  // the object each object node (0xB002) names
    bool animated = false;                  // some track holds more than one key
    std::string problem;                    // the first structural fault, where the walk stopped; "" = none
};

// Walks size bytes of a 3DS file. Never reads outside them.
void survey_3ds(const uint8_t* data, size_t size, inspected_file& out);

// "colour map", "bump map", "opacity map", ...; "map" for an unknown id.
const char* map_kind_name(uint16_t id);
// True for the two maps the library loads: colour (0xA200) and bump (0xA230).
bool map_is_used(uint16_t id);

#endif
