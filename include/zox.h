// zox_lib: real-time 3D rendering with OpenGL's fixed-function pipeline.
// Including this header gives the whole interface, and ZOX_VERSION_MAJOR,
// ZOX_VERSION_MINOR, ZOX_VERSION_PATCH and ZOX_VERSION_STRING ("MAJOR.MINOR.PATCH").
#ifndef ZOX_H
#define ZOX_H

#include <zox/version.h>
#include <zox/math.h>
#include <zox/foundation.h>
#include <zox/import.h>
#include <zox/chunks_3ds.h>
#include <zox/textures.h>
#include <zox/camera.h>
#include <zox/units.h>
#include <zox/scene.h>
#include <zox/terrain.h>
#include <zox/text.h>
#include <zox/cpu.h>

#endif
