// Internal to the library: what the octree changes in the units it culls,
// beyond their public interface. It carries level 0's vertices into the frame
// its references share and refills the meshes' draw buffers every frame, so
// it needs the model itself, not the read-only view that model() gives.
#ifndef ZOX_UNITS_UNIT_ACCESS_H
#define ZOX_UNITS_UNIT_ACCESS_H

#include <zox/foundation.h>
#include <zox/units.h>

class zox_unit_access {
public:
    // The unit's model, to change in place; null when it holds none.
    static zox_mdata* model(zox_unit& unit) { return unit.mdata; }
    // Rebuilds the mesh and model boxes after the model's vertices moved.
    static void bounding_box(zox_unit& unit) { unit.bounding_box(); }
};

#endif
