// zox_lib model import: the 3DS reader, vertex welding and Loop subdivision.
// None of these issues OpenGL commands except through load_texture, which the
// 3DS reader calls for every texture map it reads.
#ifndef ZOX_IMPORT_H
#define ZOX_IMPORT_H

#include <zox/export.h>
#include <zox/foundation.h>

// Reads the 3DS file fname into model (emptied first), keeping what the file
// holds: the triangle meshes of the named objects in file order, with the
// object's name, its local frame (0x4160), its vertices, texture coordinates (v
// as stored: 0 at the picture's bottom row, as OpenGL has it) and faces, each
// face with the material of its group (zox_face::mtl, found by the material's
// whole name wherever it is in the file) and its smoothing mask (0x4150);
// the materials, each map loaded at once through the texture loader (a bump
// map as a normal map, made from the picture's heights at the map's amount
// percentage when it is not one already); and the
// keyframer's nodes with the first key of each track. Textures are searched in
// "." and "Data", then in the model's folder and its "Data", then in tex_path
// when it names a folder (non-null; "" for none). Material values: opaque
// without a transparency chunk, alpha = 1 - transparency / 100, shininess =
// 2^(shininess percent / 10) up to 128, the specular colour scaled by the
// strength percent (10% and 0% when the chunks are missing). Every chunk header
// is traced and every failure written to "zox_mdata_log.txt". Returns true on
// success; on failure the model keeps what was complete before the failing
// chunk. After a success every face index is below the size of its mesh's first
// vertex set and every material or texture index is valid or -1.
ZOX_API bool load_3ds(const char* fname, const char* tex_path, zox_mdata* model);

// Merges the vertices of mesh.frames[0] that lie at the same position into the
// one with the highest index, keeps the survivors in their order and re-indexes
// the faces. Touches nothing else. Every face index must be below the vertex
// count.
ZOX_API void weld_vertices(zox_mesh& mesh);

// One level of Loop subdivision of src's first vertex set: the old vertices at
// their old indices (moved), then one new vertex per distinct edge in ascending
// (smaller, larger) order, and four faces per source face. Prints its progress
// lines on standard output. Every face index must be below the vertex count.
ZOX_API zox_mesh subdivide(const zox_mesh& src);

#endif
