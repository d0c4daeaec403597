// The viewer's scene file: the camera XML that the library reads (scene/camera),
// plus the viewer's own elements beside it: terrain, models, lights, a camera
// path and the HUD. Reading one needs no OpenGL context.
#ifndef ZOX_APPS_SCENE_FILE_H
#define ZOX_APPS_SCENE_FILE_H

#include <zox/foundation.h>
#include <zox/math.h>
#include <zox/scene.h>

#include <string>
#include <vector>

// Largest scene file read (bytes) and largest subdivision level a model may ask
// for: each level multiplies its faces by four.
const long SCENE_MAX_BYTES = 16L << 20;
const int SCENE_MAX_SUBDIVIDE = 4;
const int SCENE_MAX_FRAMES = 100000;

enum class billboard_kind { none, cylindrical, spherical };

// One level of detail: a 3DS file (relative to the scene's folder) and how many
// times its first mesh is subdivided.
struct scene_level {
    std::string file;
    int subdivide = 0;
};

struct scene_model {
    std::vector<scene_level> levels;  // 1 to 3, level 0 (nearest) first
    zox_point position;               // world space; y above the terrain when ground
    zox_point rotate;                 // degrees about the world X, then Y, then Z axis
    zox_point scale = zox_point::ONE;
    bool ground = false;
    billboard_kind billboard = billboard_kind::none;
    bool octree = false;
    bool cull = true;
    bool local_lights = false;
    int line = 0;  // of the element, for messages
};

struct scene_terrain {
    bool present = false;
    std::string heightmap;  // TGA, red component = height
    std::string texture;    // "" = none
    float threshold = 4;
    zox_point position;  // of the heightmap's corner (0, 0)
    bool octree = false;
    int line = 0;
};

struct scene_light {
    zox_light light;  // pos in world space (y above the terrain when ground)
    bool ground = false;
    int line = 0;
};

struct scene_key {
    zox_point position;
    zox_point lookat;
};

struct scene {
    std::string file;   // the scene file's path as given, for messages
    std::string dir;    // its folder: paths in the scene are relative to it
    zox_camera camera;  // as the library's XML reader set it
    zox_point background = zox_point(0.5f, 0.6f, 0.75f);
    scene_terrain terrain;
    bool has_main_light = false;
    zox_light main_light;
    std::vector<scene_light> lights;  // local lights
    std::vector<scene_model> models;
    std::vector<scene_key> path;  // camera path; empty = the camera stays put
    int path_frames = 0;          // frames along the path (0 = no path)
    bool hud = true;
    std::string hud_font = "DejaVu Sans";
    int hud_size = 14;
    // An orbit camera frames the models' bounding box and the main light
    // follows it; the path is then one turn around the box.
    bool orbit = false;
};

// Reads and checks a scene file. On failure returns false with error naming the
// file, the line and the element ("scene.xml:12: <model>: ..."); out is then
// unspecified. Unknown elements and attributes, bad numbers and values out of
// range are failures. The camera is applied through zox_xmlconfig; when the
// library cannot read it, error quotes the library's reason (zox_last_error).
bool read_scene(const char* path, scene& out, std::string& error);

// The scene of one 3DS model at the origin, as stored, for an orbit camera:
// `zox view MODEL.3ds`. A main light, the HUD, no terrain; its folder is the
// working folder, so that the model's textures are searched there and in its
// Data/ before the model's own folder. False with the reason in error when
// path is not a file that can be read.
bool model_scene(const char* path, scene& out, std::string& error);

// The name the library uses for a camera type: "CAM_GROUND", "CAM_AIR",
// "CAM_SEM_AIR".
const char* camera_type_name(zox_camtype t);

#endif
