// zox_lib's names for the chunks of a 3DS file, and the rule every chunk's
// length keeps. A 3DS file is a tree of chunks, each a 6-byte header (the
// 16-bit id, then the 32-bit length of the whole chunk, header included, both
// little-endian) and a body of data and sub-chunks. load_3ds reads these
// chunks; zox_node::kind holds one of the keyframer's node ids. Ids the
// library does not read (lights, cameras, most maps) are named so that a tool
// can report them.
#ifndef ZOX_CHUNKS_3DS_H
#define ZOX_CHUNKS_3DS_H

#include <cstdint>

namespace zox_3ds {

enum chunk_id : uint16_t {
    // Values inside a material's colour and percentage chunks.
    COLOR_F = 0x0010,       // three floats, 0 to 1
    COLOR_24 = 0x0011,      // three bytes
    LIN_COLOR_24 = 0x0012,  // three bytes, gamma corrected
    LIN_COLOR_F = 0x0013,   // three floats, gamma corrected
    PERCENT_INT = 0x0030,   // a 16-bit integer, 0 to 100
    PERCENT_F = 0x0031,     // a float, a fraction of 100% (0 to 1)

    // The file: MAIN { VERSION, MODEL { MESH_VERSION, MATERIAL..., OBJECT... }, KEYFRAMES }.
    MAIN = 0x4D4D,
    VERSION = 0x0002,
    MODEL = 0x3D3D,
    MESH_VERSION = 0x3D3E,

    // An object: its name, then one of these.
    OBJECT = 0x4000,
    TRIMESH = 0x4100,
    LIGHT = 0x4600,
    CAMERA = 0x4700,
    // A triangle mesh's parts; FACE_MATERIAL and SMOOTHING sit inside FACES.
    VERTICES = 0x4110,
    FACES = 0x4120,
    FACE_MATERIAL = 0x4130,
    TEXCOORDS = 0x4140,
    SMOOTHING = 0x4150,
    MESH_MATRIX = 0x4160,  // the local frame: X, Y, Z axis, origin

    // A material: its name, colours and percentages (each holding a value
    // chunk above) and maps (each holding a MAP_NAME and a percentage).
    MATERIAL = 0xAFFF,
    MAT_NAME = 0xA000,
    MAT_AMBIENT = 0xA010,
    MAT_DIFFUSE = 0xA020,
    MAT_SPECULAR = 0xA030,
    MAT_SHININESS = 0xA040,
    MAT_SHIN_STRENGTH = 0xA041,
    MAT_TRANSPARENCY = 0xA050,
    MAT_COLOR_MAP = 0xA200,  // the library loads this map
    MAT_BUMP_MAP = 0xA230,   // and this one
    MAT_SPECULAR_MAP = 0xA204,
    MAT_OPACITY_MAP = 0xA210,
    MAT_REFLECTION_MAP = 0xA220,
    MAT_SECOND_MAP = 0xA33A,
    MAT_SHININESS_MAP = 0xA33C,
    MAT_SELF_ILLUM_MAP = 0xA33D,
    MAT_COLOR_MASK = 0xA33E,
    MAT_SECOND_MASK = 0xA340,
    MAT_OPACITY_MASK = 0xA342,
    MAT_BUMP_MASK = 0xA344,
    MAT_SHININESS_MASK = 0xA346,
    MAT_SPECULAR_MASK = 0xA348,
    MAT_SELF_ILLUM_MASK = 0xA34A,
    MAT_REFLECTION_MASK = 0xA34C,
    MAP_NAME = 0xA300,

    // The keyframer: nodes AMBIENT_NODE to SPOT_NODE, each with a header,
    // an id and tracks POS_TRACK to HIDE_TRACK.
    KEYFRAMES = 0xB000,
    AMBIENT_NODE = 0xB001,
    OBJECT_NODE = 0xB002,
    CAMERA_NODE = 0xB003,
    TARGET_NODE = 0xB004,  // a camera's target
    LIGHT_NODE = 0xB005,
    SPOT_TARGET_NODE = 0xB006,
    SPOT_NODE = 0xB007,
    NODE_HEADER = 0xB010,  // name, two flag words, the parent's id
    INSTANCE_NAME = 0xB011,
    PIVOT = 0xB013,
    POS_TRACK = 0xB020,
    ROT_TRACK = 0xB021,
    SCALE_TRACK = 0xB022,
    HIDE_TRACK = 0xB029,  // the last kind of track (0xB023 to 0xB028: field of view to falloff)
    NODE_ID = 0xB030,
};

// Bytes of a chunk header: the id and the length.
constexpr uint32_t CHUNK_HEADER_SIZE = 6;

// Whether a chunk whose header gives `length` fits where it stands: it holds
// at least its header, and no more than `room`, the bytes from its first byte
// to the end of its parent (or of the file). A chunk that fails this is a
// broken file: skipping it by its length would land outside its parent.
constexpr bool chunk_length_fits(uint32_t length, uint64_t room) {
    return length >= CHUNK_HEADER_SIZE && length <= room;
}

}  // namespace zox_3ds

#endif
