// The sample scene's 3DS models, in the library's space (+Y up, metres), each
// standing on y = 0 around x = z = 0, faces wound counter-clockwise seen from
// outside, texture coordinates with t growing upwards in the picture.
#ifndef ZOX_TOOLS_MAKE_SAMPLE_MODELS_H
#define ZOX_TOOLS_MAKE_SAMPLE_MODELS_H

#include "write3ds.h"

namespace sample {

// A house 6 x 5 m with brick walls (brick.tga), a tiled roof (roof.tga), and an
// untextured door and windows; four meshes, four materials.
write3ds::model house();
// An obelisk of dressed stone: colour map stone.tga and bump map stone_normal.tga.
write3ds::model monument();
// A coarse twisted spire (the first mesh, made to be subdivided) on a pedestal.
write3ds::model statue();
// A 4 x 8 m quad in the x-y plane facing +z with tree.tga, for billboards.
write3ds::model tree();

}  // namespace sample

#endif
