// Internal to units/: what a unit does with a 3DS file's records before the
// preparation every model gets (draw buffers, material lists, tangent space).
#ifndef ZOX_UNITS_PREPARE_3DS_H
#define ZOX_UNITS_PREPARE_3DS_H

#include <zox/foundation.h>

namespace zox_units {

// Places every mesh as frame 0 of the keyframer nodes that name its object (a
// copy per node; meshes no node names, and files without nodes, stay as
// stored), then gives every mesh one material: a mesh whose faces are in
// several material groups becomes one mesh per group, faces in no group take
// a copy of DEFAULT_MTL appended to the materials. Where a mesh has smoothing
// groups, a vertex is split between faces that do not smooth together. With
// first_refined the file's first mesh was subdivided: it (and its copies)
// stays smooth. The copies for further nodes may add at most instance_budget
// faces (a mesh without faces counts one); those past it are left out, with a
// line in the library log. May throw std::bad_alloc.
void prepare_3ds_model(zox_mdata& model, bool first_refined, size_t instance_budget);

// The two steps of prepare_3ds_model. place_by_nodes returns how many meshes
// the file's first mesh became (its copies lead the result); split_meshes
// keeps the first `refined` meshes smooth.
size_t place_by_nodes(zox_mdata& model, size_t instance_budget);
void split_meshes(zox_mdata& model, size_t refined);

}  // namespace zox_units

#endif
