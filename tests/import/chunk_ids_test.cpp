// The chunk ids of <zox/chunks_3ds.h> against lib3ds's own table. The reader,
// the zox program's survey and the project's writer all take their ids from
// that header, so a wrong value there would pass every test that writes a file
// with the writer and reads it back: only another reading of the format tells.
#include <zox/chunks_3ds.h>

#include <lib3ds/chunk.h>

#include <gtest/gtest.h>

namespace {

// Compares the id constants of one header with the constants lib3ds defines for the same kinds of
// chunk. A table holds one hand-written row per id and a single loop checks the rows, so no file
// is read or written and the order of the rows has no effect. An id added to the header is covered
// only once it has a row here, because nothing lists the header's constants automatically.
TEST(ChunkIds, AreTheIdsAnotherReaderKnows) {
    // Rows are paired by the kind of chunk and not by spelling, since the two sides often use
    // different names: MAIN stands beside M3DMAGIC, and SPOT_TARGET_NODE beside L_TARGET_NODE_TAG.
    // A new row needs the lib3ds constant looked up by meaning.
    const struct {
        // A chunk id takes two bytes in the file. The brace initialisation refuses to compile a
        // constant that does not fit in 16 bits.
        uint16_t ours;
        // Wider than an id needs, so lib3ds's value is held whole and one above 0xFFFF would show
        // up as a mismatch.
        unsigned theirs;
        // Printed when a row fails. The expressions id.ours and id.theirs read the same for each
        // row, so without this text the failure would not tell which id is wrong.
        const char* name;
    } ids[] = {
        {zox_3ds::COLOR_F, LIB3DS_COLOR_F, "COLOR_F"},
        {zox_3ds::COLOR_24, LIB3DS_COLOR_24, "COLOR_24"},
        {zox_3ds::LIN_COLOR_24, LIB3DS_LIN_COLOR_24, "LIN_COLOR_24"},
        {zox_3ds::LIN_COLOR_F, LIB3DS_LIN_COLOR_F, "LIN_COLOR_F"},
        {zox_3ds::PERCENT_INT, LIB3DS_INT_PERCENTAGE, "PERCENT_INT"},
        {zox_3ds::PERCENT_F, LIB3DS_FLOAT_PERCENTAGE, "PERCENT_F"},
        {zox_3ds::MAIN, LIB3DS_M3DMAGIC, "MAIN"},
        {zox_3ds::VERSION, LIB3DS_M3D_VERSION, "VERSION"},
        {zox_3ds::MODEL, LIB3DS_MDATA, "MODEL"},
        {zox_3ds::MESH_VERSION, LIB3DS_MESH_VERSION, "MESH_VERSION"},
        {zox_3ds::OBJECT, LIB3DS_NAMED_OBJECT, "OBJECT"},
        {zox_3ds::TRIMESH, LIB3DS_N_TRI_OBJECT, "TRIMESH"},
        {zox_3ds::LIGHT, LIB3DS_N_DIRECT_LIGHT, "LIGHT"},
        {zox_3ds::CAMERA, LIB3DS_N_CAMERA, "CAMERA"},
        {zox_3ds::VERTICES, LIB3DS_POINT_ARRAY, "VERTICES"},
        {zox_3ds::FACES, LIB3DS_FACE_ARRAY, "FACES"},
        {zox_3ds::FACE_MATERIAL, LIB3DS_MSH_MAT_GROUP, "FACE_MATERIAL"},
        {zox_3ds::TEXCOORDS, LIB3DS_TEX_VERTS, "TEXCOORDS"},
        {zox_3ds::SMOOTHING, LIB3DS_SMOOTH_GROUP, "SMOOTHING"},
        {zox_3ds::MESH_MATRIX, LIB3DS_MESH_MATRIX, "MESH_MATRIX"},
        {zox_3ds::MATERIAL, LIB3DS_MAT_ENTRY, "MATERIAL"},
        {zox_3ds::MAT_NAME, LIB3DS_MAT_NAME, "MAT_NAME"},
        {zox_3ds::MAT_AMBIENT, LIB3DS_MAT_AMBIENT, "MAT_AMBIENT"},
        {zox_3ds::MAT_DIFFUSE, LIB3DS_MAT_DIFFUSE, "MAT_DIFFUSE"},
        {zox_3ds::MAT_SPECULAR, LIB3DS_MAT_SPECULAR, "MAT_SPECULAR"},
        {zox_3ds::MAT_SHININESS, LIB3DS_MAT_SHININESS, "MAT_SHININESS"},
        {zox_3ds::MAT_SHIN_STRENGTH, LIB3DS_MAT_SHIN2PCT, "MAT_SHIN_STRENGTH"},
        {zox_3ds::MAT_TRANSPARENCY, LIB3DS_MAT_TRANSPARENCY, "MAT_TRANSPARENCY"},
        {zox_3ds::MAT_COLOR_MAP, LIB3DS_MAT_TEXMAP, "MAT_COLOR_MAP"},
        {zox_3ds::MAT_BUMP_MAP, LIB3DS_MAT_BUMPMAP, "MAT_BUMP_MAP"},
        {zox_3ds::MAT_SPECULAR_MAP, LIB3DS_MAT_SPECMAP, "MAT_SPECULAR_MAP"},
        {zox_3ds::MAT_OPACITY_MAP, LIB3DS_MAT_OPACMAP, "MAT_OPACITY_MAP"},
        {zox_3ds::MAT_REFLECTION_MAP, LIB3DS_MAT_REFLMAP, "MAT_REFLECTION_MAP"},
        {zox_3ds::MAT_SECOND_MAP, LIB3DS_MAT_TEX2MAP, "MAT_SECOND_MAP"},
        {zox_3ds::MAT_SHININESS_MAP, LIB3DS_MAT_SHINMAP, "MAT_SHININESS_MAP"},
        {zox_3ds::MAT_SELF_ILLUM_MAP, LIB3DS_MAT_SELFIMAP, "MAT_SELF_ILLUM_MAP"},
        {zox_3ds::MAT_COLOR_MASK, LIB3DS_MAT_TEXMASK, "MAT_COLOR_MASK"},
        {zox_3ds::MAT_SECOND_MASK, LIB3DS_MAT_TEX2MASK, "MAT_SECOND_MASK"},
        {zox_3ds::MAT_OPACITY_MASK, LIB3DS_MAT_OPACMASK, "MAT_OPACITY_MASK"},
        {zox_3ds::MAT_BUMP_MASK, LIB3DS_MAT_BUMPMASK, "MAT_BUMP_MASK"},
        {zox_3ds::MAT_SHININESS_MASK, LIB3DS_MAT_SHINMASK, "MAT_SHININESS_MASK"},
        {zox_3ds::MAT_SPECULAR_MASK, LIB3DS_MAT_SPECMASK, "MAT_SPECULAR_MASK"},
        {zox_3ds::MAT_SELF_ILLUM_MASK, LIB3DS_MAT_SELFIMASK, "MAT_SELF_ILLUM_MASK"},
        {zox_3ds::MAT_REFLECTION_MASK, LIB3DS_MAT_REFLMASK, "MAT_REFLECTION_MASK"},
        {zox_3ds::MAP_NAME, LIB3DS_MAT_MAPNAME, "MAP_NAME"},
        {zox_3ds::KEYFRAMES, LIB3DS_KFDATA, "KEYFRAMES"},
        {zox_3ds::AMBIENT_NODE, LIB3DS_AMBIENT_NODE_TAG, "AMBIENT_NODE"},
        {zox_3ds::OBJECT_NODE, LIB3DS_OBJECT_NODE_TAG, "OBJECT_NODE"},
        {zox_3ds::CAMERA_NODE, LIB3DS_CAMERA_NODE_TAG, "CAMERA_NODE"},
        {zox_3ds::TARGET_NODE, LIB3DS_TARGET_NODE_TAG, "TARGET_NODE"},
        {zox_3ds::LIGHT_NODE, LIB3DS_LIGHT_NODE_TAG, "LIGHT_NODE"},
        {zox_3ds::SPOT_TARGET_NODE, LIB3DS_L_TARGET_NODE_TAG, "SPOT_TARGET_NODE"},
        {zox_3ds::SPOT_NODE, LIB3DS_SPOTLIGHT_NODE_TAG, "SPOT_NODE"},
        {zox_3ds::NODE_HEADER, LIB3DS_NODE_HDR, "NODE_HEADER"},
        {zox_3ds::INSTANCE_NAME, LIB3DS_INSTANCE_NAME, "INSTANCE_NAME"},
        {zox_3ds::PIVOT, LIB3DS_PIVOT, "PIVOT"},
        {zox_3ds::POS_TRACK, LIB3DS_POS_TRACK_TAG, "POS_TRACK"},
        {zox_3ds::ROT_TRACK, LIB3DS_ROT_TRACK_TAG, "ROT_TRACK"},
        {zox_3ds::SCALE_TRACK, LIB3DS_SCL_TRACK_TAG, "SCALE_TRACK"},
        {zox_3ds::HIDE_TRACK, LIB3DS_HIDE_TRACK_TAG, "HIDE_TRACK"},
        {zox_3ds::NODE_ID, LIB3DS_NODE_ID, "NODE_ID"},
    };
    // EXPECT and not ASSERT, so the loop carries on after a mismatch and one run lists each wrong
    // id. The values are printed in decimal: 0x4D4D appears as 19789.
    for (const auto& id : ids) EXPECT_EQ(id.ours, id.theirs) << id.name;
}

}  // namespace
