// zox_lib model import: the 3DS reader, vertex welding and Loop subdivision.
// None of these issues OpenGL commands except through load_texture, which the
// 3DS reader calls for every texture map it reads.
#ifndef ZOX_IMPORT_H
#define ZOX_IMPORT_H

#include <zox/export.h>
#include <zox/foundation.h>

#include <string>
#include <vector>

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

// Reads a model of any format the library knows into model (emptied first),
// the reader chosen by the file's content: a 3DS main chunk goes to load_3ds,
// glTF's binary magic or a JSON object to the glTF 2.0 reader (.gltf with its
// .bin files and data URIs, .glb), anything else named *.obj to the OBJ reader
// (with its MTL libraries). The OBJ and glTF readers fill the records as
// load_3ds does: one mesh per OBJ shape or glTF primitive, polygons
// triangulated, v with 0 at the picture's bottom row (glTF's is flipped), each
// face with its material; OBJ: Ka, Kd, Ks, Ns (up to 128), d or 1 - Tr as
// alpha, map_Kd as colour map, bump/map_bump (heights at -bm x 100 percent) or
// norm as bump map; glTF: the base colour factor as diffuse and ambient, scaled
// by 1 - metallic, a specular from 0.04 towards the base colour by metallic,
// shininess 128 (1 - roughness)^2, alpha from the factor in BLEND mode (1
// otherwise), the base colour texture and the normal texture (images inside
// the file decoded from memory); every node's mesh placed at its world
// transform, baked into the vertices (glTF is Y up like the library). Files
// the model names are read only when their names are relative without ".."
// (else refused with a logged line), and only regular files. Failures go to
// "zox_mdata_log.txt". Textures are searched as load_3ds searches them.
// `unused`, when non-null, receives one line per kind of content that the file
// holds and the library does not use (animations, skins, morph targets,
// cameras, lights, vertex colours, second UV sets...).
ZOX_API bool load_model(const char* fname, const char* tex_path, zox_mdata* model,
                        std::vector<std::string>* unused = nullptr);
// load_model with textures searched in "." and "Data" and beside the file only.
ZOX_API bool load_model(const char* fname, zox_mdata* model);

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
