// A scene loaded into the library's objects and drawn in the order of the
// library's frame loop: camera, local lights, octree, references and
// billboards, the terrain among them, then the HUD. Everything here needs the
// OpenGL context current.
#ifndef ZOX_APPS_SCENE_VIEW_H
#define ZOX_APPS_SCENE_VIEW_H

#include "scene_file.h"

#include <zox.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A unit the viewer can look into and reshape after loading.
class viewer_unit : public zox_unit {
public:
    unsigned face_count() const;
    unsigned mesh_count() const;
    // Multiplies every vertex by s (normals and tangent axes follow) and
    // recomputes the boxes: the library's reference scale is seen neither by
    // culling nor by the level choice nor by local lights, a scaled model is.
    void bake_scale(const zox_point& s);
    // Puts the draw buffers in outline (or triangle) form ahead of the draw,
    // so that the octree queues the faces of this frame in that form.
    void set_outline(bool on) { change_cxmode(on); }
};

class viewer_terrain : public zox_roam {
public:
    unsigned face_count() const;
    void set_outline(bool on) { change_cxmode(on); }
    uint16_t width() const { return hmap_width; }
    uint16_t depth() const { return hmap_height; }
};

struct load_summary {
    double seconds = 0;
    unsigned units = 0;       // units loaded (one per file and level, and per octree model)
    unsigned references = 0;  // references and billboards placed, the terrain's included
    unsigned triangles = 0;   // triangles held by all units and the terrain
};

class scene_view {
public:
    // The terrain's refinement each frame: its largest screen error in pixels,
    // and its triangle budget.
    static constexpr float TERRAIN_PIXEL_ERROR = 1.0f;
    static const int TERRAIN_MAX_TRIANGLES = 200000;

    explicit scene_view(const scene& s);
    ~scene_view();
    scene_view(const scene_view&) = delete;
    scene_view& operator=(const scene_view&) = delete;

    // Loads terrain, models, lights, octree and HUD font, with progress on
    // standard error; the working directory must be the scene's folder and the
    // extensions and cube map set up. False with the message in error.
    bool load(std::string& error);
    const load_summary& summary() const { return summary_; }

    // Projection for a width x height viewport; the camera's far rectangle
    // follows it. An orbit camera frames the models at the first call.
    void set_viewport(int width, int height);
    // Puts the camera on the path: frame index i of n (0 = the first key). An
    // orbit camera turns about the vertical: frame i of n at i / n of a turn.
    void follow_path(int i, int n);
    // Orbit camera: turns by d_yaw about the vertical and d_pitch up (radians,
    // the elevation kept within 85 degrees) and multiplies the distance by
    // zoom (kept within 0.3 to 20 times the framing distance).
    void orbit(float d_yaw, float d_pitch, float zoom);
    bool orbiting() const { return scene_.orbit; }
    // Draws frame number `frame` (1 for the first, growing by one) with the
    // HUD line's figure for frames per second (e.g. "60.0" or "--"). Returns
    // the triangles (or outline faces) submitted.
    unsigned draw(unsigned frame, const char* fps);

    zox_camera& camera() { return camera_; }
    const scene& description() const { return scene_; }
    bool outline = false;
    // Height of the terrain's surface at world (x, z); false off the terrain or
    // without one.
    bool ground_height(float x, float z, float* y) const;

private:
    struct placed {
        // A billboard's turn lives in its own draw, which zox_unitref does not
        // declare virtual: billboards are held and drawn as what they are.
        std::unique_ptr<zox_unitref> ref;
        std::unique_ptr<zox_billboard> board;
        zox_unitref* get() const { return board ? board.get() : ref.get(); }
        unsigned draw(zox_camera* camera, zox_light* light, unsigned frame, bool cx) {
            return board ? board->draw(false, camera, light, frame, cx) : ref->draw(false, camera, light, frame, cx);
        }
        bool octree = false;
        bool shared = false;  // its units are drawn by other references too
        bool local_lights = false;
    };

    bool load_terrain(std::string& error);
    viewer_unit* load_unit(const scene_model& m, const scene_level& level, std::string& error);
    void warn_missing_textures(const std::string& file);
    bool place_models(std::string& error);
    bool build_octree(std::string& error);
    void draw_lamps();
    void draw_hud(unsigned triangles, const char* fps);
    void set_outline_buffers();
    void frame_models();
    void place_orbit();

    scene scene_;
    zox_camera camera_;
    int width_ = 1, height_ = 1;

    std::unique_ptr<viewer_terrain> terrain_;
    std::vector<std::unique_ptr<viewer_unit>> units_;
    std::map<std::string, viewer_unit*> shared_units_;  // by file, subdivision and scale
    std::map<const zox_unit*, int> unit_uses_;
    std::set<std::string> warned_;
    std::vector<placed> placed_;  // octree members first, billboards last
    zox_octree octree_;
    bool has_octree_ = false;
    std::vector<zox_light> fixed_lights_;  // never resized after loading
    std::vector<zox_light> moving_lights_;
    zox_light_index fixed_index_, moving_index_;  // of the two lists
    zox_light main_light_;
    zox_text hud_;
    load_summary summary_;
    bool buffers_outlined_ = false;

    // The orbit camera: it looks at target from distance, yaw about the
    // vertical (0 = from +z) and pitch above the horizontal.
    struct orbit_state {
        bool framed = false;
        zox_point target;
        float radius = 1;   // of the models' bounding sphere
        float framing = 1;  // the distance that frames it
        float distance = 1;
        float yaw = 0.6f;     // the start: in front, a little to the right,
        float pitch = 0.45f;  // and above
    } orbit_;
};

#endif
