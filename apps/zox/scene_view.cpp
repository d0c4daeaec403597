/*
 * Turns a parsed scene description into library objects and draws them frame by frame. Loading
 * runs in a fixed order: the terrain, then the local lights, whose presence decides which models
 * ask for them, then the models, and last the octree over the placed references. The units and the
 * terrain are owned here, while references and octree hold plain pointers to them, so they must
 * outlive both. Each frame sets the camera matrix, then lights, terrain refinement, outline form
 * and octree, before the references, lamp points and HUD are drawn. An orbit scene derives its
 * camera and main light from the models' boxes, so a viewport must be set after loading and before
 * orbiting.
 */
#include "scene_view.h"

#include "console.h"
#include "chunk_survey.h"
#include "input_file.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

const float DEG = 3.14159265f / 180.0f;

// A zero vector comes back unchanged instead of being divided by its zero length, so degenerate
// normals and tangents stay zero.
zox_point normalized(zox_point v) {
    if (v.len2() > 0) v.normalize();
    return v;
}

std::string where(const scene_model& m) { return ":" + std::to_string(m.line) + ": <model>: "; }

// The steady clock is not moved by changes to the system time, so the difference cannot turn
// negative.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The units' draw leaves texture-coordinate arrays enabled and pointing at the
// vertices of the last textured mesh; a later mesh without a colour map would
// have them read past that array. Every reference starts from none.
void disable_texcoord_arrays() {
    // Counts down so that unit 0 is the active client unit when the loop ends; later
    // texture-coordinate calls then reach the first unit.
    for (int unit = 3; unit >= 0; --unit) {
        zox_gl::glClientActiveTexture(GL_TEXTURE0 + unsigned(unit));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

// Plain colour from here on: no texture on any unit, no blending, no lighting.
void plain_state() {
    // As in the client-side loop, unit 0 comes last and stays active for the code that follows.
    for (int unit = 3; unit >= 0; --unit) {
        zox_gl::glActiveTexture(GL_TEXTURE0 + unsigned(unit));
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
    }
    disable_texcoord_arrays();
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
}

}  // namespace

// ---------------------------------------------------------------------------

unsigned viewer_unit::face_count() const {
    unsigned n = 0;
    if (mdata)
        for (const zox_mesh& m : mdata->meshes) n += unsigned(m.faces.faces.size());
    return n;
}

unsigned viewer_unit::mesh_count() const { return mdata ? unsigned(mdata->meshes.size()) : 0; }

// The scale is multiplied into the stored data, so a second call would compound it: 2 and then 3
// gives 6. load_unit calls it once, on a freshly loaded unit and never on one taken from the
// cache. Every component of s must be non-zero, because the normals need the reciprocals.
void viewer_unit::bake_scale(const zox_point& s) {
    if (!mdata || s == zox_point::ONE) return;
    const zox_point inv(1 / s.x, 1 / s.y, 1 / s.z);
    auto mul = [](const zox_point& a, const zox_point& b) { return zox_point(a.x * b.x, a.y * b.y, a.z * b.z); };
    for (zox_mesh& mesh : mdata->meshes) {
        if (!mesh.frames.empty())
            for (zox_vertex& v : mesh.frames[0].vertices) {
                v.pos = mul(v.pos, s);
                // Normals go with the inverse transpose, tangent axes with the scale.
                v.normal = normalized(mul(v.normal, inv));
                v.tangent = normalized(mul(v.tangent, s));
                v.binormal = normalized(mul(v.binormal, s));
            }
        // Faces carry their own centre and normal beside the vertices', so they must be scaled too
        // or they would describe the unscaled shape.
        for (zox_face& f : mesh.faces.faces) {
            f.center = mul(f.center, s);
            f.normal = normalized(mul(f.normal, inv));
        }
    }
    // The boxes must be computed after the vertices have moved; frame_models takes its extent from
    // them.
    bounding_box();
}

// Counts the faces of the first mesh as it stands now. Refinement rewrites them, so the figure in
// the HUD changes with the view, while the load summary keeps the count taken just after init.
unsigned viewer_terrain::face_count() const {
    return mdata && !mdata->meshes.empty() ? unsigned(mdata->meshes[0].faces.faces.size()) : 0;
}

// ---------------------------------------------------------------------------

scene_view::scene_view(const scene& s) : scene_(s), camera_(s.camera), main_light_(s.main_light) {}

scene_view::~scene_view() {
    // The octree points into the units' faces: it goes first.
    octree_.octree_release();
}

// Takes world x and z and returns a world height; y is left untouched when the result is false.
// Models and lights on the ground ask once, during loading, and their heights are not recomputed
// when the terrain later refines.
bool scene_view::ground_height(float x, float z, float* y) const {
    if (!terrain_) return false;
    const zox_point& at = scene_.terrain.position;
    const float fx = x - at.x, fz = z - at.z;
    const int w = terrain_->width(), d = terrain_->depth();
    // A map 257 samples wide accepts fx from 0 to 256, since the last sample is at width - 1.
    // Writing the test as a negated conjunction also rejects NaN, for which every comparison is
    // false.
    if (!(fx >= 0 && fz >= 0 && fx <= float(w - 1) && fz <= float(d - 1))) return false;
    // The surface drawn this frame, so that a walker stands on what is seen.
    *y = at.y + terrain_->height_at(fx, fz);
    return true;
}

// Must run before lights and models are placed, because their ground option needs the terrain's
// height. An unreadable heightmap or a failed build ends the load, while a missing colour texture
// costs only a warning.
bool scene_view::load_terrain(std::string& error) {
    const scene_terrain& t = scene_.terrain;
    const std::string here = scene_.file + ":" + std::to_string(t.line) + ": <terrain>: ";
    std::string why;
    if (!is_readable_file(t.heightmap, why)) {
        error = here + "cannot open the heightmap " + t.heightmap + ": " + why;
        return false;
    }
    zox_texture texture;
    if (!t.texture.empty()) {
        unsigned short w = 0, h = 0;
        // A zero id means there is no texture; the size is filled in only for a real one.
        texture.tex_id = load_texture(t.texture.c_str(), &w, &h, true, true);
        if (texture.tex_id) {
            texture.width = w;
            texture.height = h;
        } else {
            warning(
                "terrain texture %s was not found, or could not be read, in . or Data; drawing the terrain without it",
                t.texture.c_str());
        }
    }
    progress("building the terrain from %s (error threshold %g)", t.heightmap.c_str(), double(t.threshold));
    terrain_.reset(new viewer_terrain());
    if (!terrain_->init("", t.heightmap.c_str(), t.texture.c_str(), t.threshold, &texture)) {
        const std::string why = zox_last_error();
        error = here + "cannot build the terrain from " + t.heightmap + (why.empty() ? "" : ": " + why);
        return false;
    }
    progress("terrain: %u x %u samples, %u triangles", terrain_->width(), terrain_->depth(), terrain_->face_count());
    summary_.triangles += terrain_->face_count();

    // The terrain is drawn through an ordinary reference, so the frame loop needs no separate path
    // for it. The reference holds a plain pointer; terrain_ keeps the ownership.
    placed p;
    p.ref.reset(new zox_unitref());
    zox_unit* list[1] = {terrain_.get()};
    p.ref->set_unit(list, 1, zox_coordsys(t.position), true, false, true);
    // The terrain refines and culls itself for each frame's view, which
    // rewrites its faces: the octree, which keeps pointers to faces, leaves it out.
    p.octree = false;
    if (t.octree) progress("terrain: culled by its own per-frame refinement, not by the octree");
    placed_.push_back(std::move(p));
    return true;
}

// Reads the model file a second time and looks up each used map by the same kind of search, only
// to tell the user which names failed. Nothing found here makes the load fail.
void scene_view::warn_missing_textures(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Two bytes of 0x4D are the id of a 3DS file's main chunk; files that start otherwise are not
    // surveyed.
    if (!read_input_file(file, MAX_MODEL_BYTES, bytes, why)) return;  // the load said why already
    // Maps of other formats: `zox info` names the ones that resolved to nothing.
    if (bytes.size() < 2 || bytes[0] != 0x4D || bytes[1] != 0x4D) return;
    inspected_file info;
    survey_3ds(bytes.data(), bytes.size(), info);
    for (const inspected_material& m : info.materials)
        for (const inspected_map& map : m.maps) {
            if (!map_is_used(map.id) || map.name.empty()) continue;
            if (find_model_texture(map.name.c_str(), file.c_str(), ".", map.id == zox_3ds::MAT_BUMP_MAP, nullptr))
                continue;
            // The set remembers file and map name together, so a model loaded again at another
            // scale, at another subdivision or for the octree does not repeat its warning. The
            // lookup comes first, so only missing names are stored.
            if (!warned_.insert(file + "\n" + map.name).second) continue;
            warning(
                "%s: texture %s (%s of material %s) was not found, or could not be read, in . or Data, nor beside "
                "the model; drawing without it",
                file.c_str(), map.name.c_str(), map_kind_name(map.id), m.name.c_str());
        }
}

// Returns a pointer owned by units_, or null with error set. The pointer stays valid while units_
// grows, because the vector moves its unique_ptr elements and not the units they hold.
viewer_unit* scene_view::load_unit(const scene_model& m, const scene_level& level, std::string& error) {
    char key[64];
    std::snprintf(key, sizeof key, "|%d|%g %g %g", level.subdivide, double(m.scale.x), double(m.scale.y),
                  double(m.scale.z));
    // Subdivision and scale are part of the key because both change the stored vertices. A file
    // oak.3ds subdivided once at scale 2 gives "oak.3ds|1|2 2 2", and a request at scale 3 loads a
    // separate unit.
    const std::string cache_key = level.file + key;
    // A unit in the octree has its vertices rewritten: it is never shared.
    if (!m.octree) {
        auto hit = shared_units_.find(cache_key);
        if (hit != shared_units_.end()) {
            // Each further use raises the count; place_models later reads any count above one as
            // shared.
            ++unit_uses_[hit->second];
            return hit->second;
        }
    }
    if (level.subdivide)
        progress("loading %s, subdivided %d time%s", level.file.c_str(), level.subdivide,
                 level.subdivide == 1 ? "" : "s");
    else
        progress("loading %s", level.file.c_str());
    std::unique_ptr<viewer_unit> unit(new viewer_unit());
    if (!unit->load_model(level.file.c_str(), ".", level.subdivide)) {
        const std::string why = zox_last_error();
        const std::string at = scene_.orbit ? "" : scene_.file + where(m);  // a model alone is no scene
        error = at + "cannot load " + level.file + (why.empty() ? "" : ": " + why);
        return nullptr;
    }
    warn_missing_textures(level.file);
    // Scaling comes before the unit enters the cache, so each reference that shares it sees the
    // finished size.
    unit->bake_scale(m.scale);
    summary_.triangles += unit->face_count();
    ++summary_.units;
    viewer_unit* u = unit.get();
    units_.push_back(std::move(unit));
    unit_uses_[u] = 1;
    // Octree units are left out of the cache here as well as in the lookup; otherwise a later
    // plain model could pick one up.
    if (!m.octree) shared_units_[cache_key] = u;
    return u;
}

// Loads the units of each model, sets up its reference or billboard, and then fixes the drawing
// order. Models that are neither billboards nor octree members wait in plain, and billboards in
// boards, until all models are placed.
bool scene_view::place_models(std::string& error) {
    std::vector<placed> plain, boards;
    for (const scene_model& m : scene_.models) {
        zox_unit* list[3] = {nullptr, nullptr, nullptr};
        for (size_t i = 0; i < m.levels.size(); ++i)
            if (!(list[i] = load_unit(m, m.levels[i], error))) return false;
        zox_point at = m.position;
        // A grounded model's y is an offset: y = 2 over a surface at 15 places it at 17. Without a
        // terrain ground_height also fails, so ground then ends the load with this message.
        if (m.ground) {
            float y = 0;
            if (!ground_height(at.x, at.z, &y)) {
                error = scene_.file + where(m) + "ground: the position is outside the terrain";
                return false;
            }
            at.y += y;
        }
        zox_coordsys place(at);
        place.rotate_axis(zox_point::IDENTITY_X, m.rotate.x * DEG);
        place.rotate_axis(zox_point::IDENTITY_Y, m.rotate.y * DEG);
        place.rotate_axis(zox_point::IDENTITY_Z, m.rotate.z * DEG);

        placed p;
        p.octree = m.octree;
        // Needs fixed_lights_ to be filled already, which is why load handles the lights first.
        // With no local lights in the scene the model's request is dropped, and draw does no light
        // selection for it.
        p.local_lights = m.local_lights && !fixed_lights_.empty();
        if (m.billboard != billboard_kind::none)
            p.board.reset(new zox_billboard(m.billboard == billboard_kind::spherical));
        else
            p.ref.reset(new zox_unitref());
        p.get()->set_unit(list, int(m.levels.size()), place, m.cull, p.local_lights, true);
        if (p.board)
            boards.push_back(std::move(p));
        else if (p.octree)
            placed_.push_back(std::move(p));
        else
            plain.push_back(std::move(p));
    }
    // Octree members first (the terrain among them), billboards last.
    std::stable_partition(placed_.begin(), placed_.end(), [](const placed& p) { return p.octree; });
    for (placed& p : plain) placed_.push_back(std::move(p));
    for (placed& p : boards) placed_.push_back(std::move(p));
    // Runs after all loading because a later model can raise the count of a unit placed earlier. A
    // model that names the same unit for two of its levels also counts as sharing it. The terrain
    // is not in unit_uses_, so it is never marked.
    for (placed& p : placed_)
        for (int i = 0; i < 3; ++i)
            if (zox_unit* u = p.get()->get_unit(i)) {
                auto it = unit_uses_.find(u);
                if (it != unit_uses_.end() && it->second > 1) p.shared = true;
            }
    summary_.references = unsigned(placed_.size());
    return true;
}

// The references must already have their units and positions, so this follows place_models. A
// scene without members succeeds and leaves has_octree_ false, which makes draw skip the octree.
bool scene_view::build_octree(std::string& error) {
    unsigned members = 0;
    for (placed& p : placed_) {
        if (!p.octree) continue;
        if (!octree_.add_unitref(p.get())) {
            error = scene_.file + ": the octree refused a model: " + zox_last_error();
            return false;
        }
        ++members;
    }
    if (!members) return true;
    progress("building the octree over %u reference%s", members, members == 1 ? "" : "s");
    if (!octree_.octree_create()) {
        error = "cannot build the octree: out of memory";
        return false;
    }
    has_octree_ = true;
    progress("octree: %d leaves, %d inner nodes, depth %u, %d face entries", octree_.leaf_count, octree_.inner_count,
             octree_.max_depth, octree_.face_count);
    return true;
}

// The first failure stops the load, with the reason in error; what was loaded before it stays
// owned by this object until destruction.
bool scene_view::load(std::string& error) {
    const auto t0 = std::chrono::steady_clock::now();
    if (scene_.terrain.present && !load_terrain(error)) return false;

    // The lights live in one array for the whole run: the meshes point into it.
    for (const scene_light& sl : scene_.lights) {
        // Works on a copy, so the description keeps the light's y as an offset above the terrain
        // while fixed_lights_ holds the world height.
        zox_light l = sl.light;
        if (sl.ground) {
            float y = 0;
            if (!ground_height(l.pos.x, l.pos.z, &y)) {
                error = scene_.file + ":" + std::to_string(sl.line) +
                        ": <light>: ground: the position is outside the terrain";
                return false;
            }
            l.pos.y += y;
        }
        fixed_lights_.push_back(l);
    }
    if (!place_models(error)) return false;
    if (!build_octree(error)) return false;

    // Local lights fade with distance; the library sets only their colours and
    // positions.
    for (int k = 1; k <= 3; ++k) {
        // These settings stay in the context, so once is enough. At distance 10 a light keeps 1 /
        // (1 + 0.2 + 0.4) = 0.625 of its strength, at 50 it keeps 1 / (1 + 1 + 10), about 0.083.
        // Light 0, the main light, is not touched.
        glLightf(GL_LIGHT0 + unsigned(k), GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(GL_LIGHT0 + unsigned(k), GL_LINEAR_ATTENUATION, 0.02f);
        glLightf(GL_LIGHT0 + unsigned(k), GL_QUADRATIC_ATTENUATION, 0.004f);
    }
    if (scene_.hud) hud_.build_font(scene_.hud_font.c_str(), uint16_t(scene_.hud_size));
    summary_.seconds = seconds_since(t0);
    return true;
}

void scene_view::set_viewport(int width, int height) {
    // A minimized window may report a size of zero; clamping to 1 keeps the aspect ratio finite.
    width_ = width > 0 ? width : 1;
    height_ = height > 0 ? height : 1;
    if (scene_.orbit) {
        // Framing happens once, with the shape of the first viewport. Later resizes keep the
        // user's distance and only rebuild the projection.
        if (!orbit_.framed) frame_models();
        place_orbit();
    }
    camera_.set_projection(camera_.fovy, float(width_) / float(height_));
}

// Joins the units' boxes in their own coordinates, after baking but without the references'
// placement, which suits a single model at the origin. The bounds start inverted, so the first
// real box replaces them.
void scene_view::frame_models() {
    zox_point lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (const std::unique_ptr<viewer_unit>& u : units_) {
        zox_size box;
        u->get_size(box);
        if (box.min.x > box.max.x) continue;  // no vertices
        for (unsigned k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], box.min[k]);
            hi[k] = std::max(hi[k], box.max[k]);
        }
    }
    if (lo.x > hi.x) lo = hi = zox_point::ZERO;
    orbit_.target = (lo + hi) * 0.5f;
    // The radius is half the box's diagonal. The small minimum keeps a single point or an empty
    // model from giving a zero distance and a zero near plane.
    orbit_.radius = std::max((hi - lo).len() * 0.5f, 1e-3f);
    // The sphere fits the narrower of the two fields of view, with a margin.
    const float half_v = camera_.fovy * 0.5f * DEG;
    const float half_h = std::atan(std::tan(half_v) * float(width_) / float(height_));
    // A sphere touches the edge of the view at radius / sin(half angle). With a 60 degree field in
    // a square window that is 2 radii, or 2.2 with the margin. At half that width the horizontal
    // half angle falls to about 16 degrees and the distance grows to about 4 radii.
    orbit_.framing = orbit_.radius * 1.1f / std::sin(std::min(half_v, half_h));
    orbit_.distance = orbit_.framing;
    orbit_.framed = true;
}

// Recomputes eye, clipping planes and main light from the orbit state, so each change to that
// state must be followed by this call. Yaw 0 and pitch 0 put the eye on the +z side of the target;
// a yaw of 90 degrees moves it to +x.
void scene_view::place_orbit() {
    const float cp = std::cos(orbit_.pitch), sp = std::sin(orbit_.pitch);
    const zox_point eye = orbit_.target +
                          zox_point(cp * std::sin(orbit_.yaw), sp, cp * std::cos(orbit_.yaw)) * orbit_.distance;
    camera_.origin = eye;
    camera_.lookat(orbit_.target, zox_point::IDENTITY_Y);
    // At 2.2 radii the planes lie at 0.7 and 3.7 radii. Zoomed in to 0.66 radii the first term is
    // negative, so the near plane falls back to one hundredth of the distance, as a perspective
    // projection needs it positive.
    camera_.near_plane = std::max(orbit_.distance - orbit_.radius * 1.5f, orbit_.distance * 0.01f);
    camera_.far_plane = orbit_.distance + orbit_.radius * 1.5f;
    camera_.set_projection(camera_.fovy, float(width_) / float(height_));
    // Above the viewer's right shoulder, a little behind: the sides in view
    // are lit, the ones facing the viewer most.
    main_light_.pos = eye + camera_.y_axis * (orbit_.distance * 0.3f) + camera_.x_axis * (orbit_.distance * 0.2f) +
                      camera_.z_axis * (orbit_.distance * 0.2f);
}

void scene_view::orbit(float d_yaw, float d_pitch, float zoom) {
    if (!scene_.orbit) return;
    // Stopping short of 90 degrees keeps the line of sight from becoming parallel to the up vector
    // that place_orbit passes to lookat.
    const float limit = 85 * DEG;
    orbit_.yaw += d_yaw;
    orbit_.pitch = std::max(-limit, std::min(limit, orbit_.pitch + d_pitch));
    orbit_.distance = std::max(orbit_.framing * 0.3f, std::min(orbit_.framing * 20, orbit_.distance * zoom));
    place_orbit();
}

void scene_view::follow_path(int i, int n) {
    if (scene_.orbit) {
        const float start = orbit_state().yaw;  // where every orbit starts
        // Yaw is computed from the index and not accumulated, so a frame gives the same angle
        // whatever came before it. With n = 36, frame 9 is a quarter turn; frame 36 would repeat
        // frame 0. Pitch and distance stay as they were.
        orbit_.yaw = start + 2 * 3.14159265f * float(i) / float(n > 0 ? n : 1);
        place_orbit();
        return;
    }
    const std::vector<scene_key>& keys = scene_.path;
    if (keys.empty()) return;
    // Catmull-Rom through the keys, the ends repeated.
    const float s = n > 1 ? float(i) / float(n - 1) * float(keys.size() - 1) : 0.0f;
    size_t seg = size_t(s);
    // The last frame lands on the last key, where no segment starts. With 4 keys s = 3 becomes
    // segment 2 with t = 1, which evaluates exactly to key 3. A single key uses segment 0 with t =
    // 0.
    if (seg >= keys.size() - 1) seg = keys.size() > 1 ? keys.size() - 2 : 0;
    const float t = keys.size() > 1 ? s - float(seg) : 0.0f;
    auto key = [&](long j) { return keys[size_t(j < 0 ? 0 : j >= long(keys.size()) ? keys.size() - 1 : j)]; };
    auto spline = [t](const zox_point& p0, const zox_point& p1, const zox_point& p2, const zox_point& p3) {
        const float t2 = t * t, t3 = t2 * t;
        return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
                (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
               0.5f;
    };
    const long j = long(seg);
    const zox_point pos = spline(key(j - 1).position, key(j).position, key(j + 1).position, key(j + 2).position);
    zox_point target = spline(key(j - 1).lookat, key(j).lookat, key(j + 1).lookat, key(j + 2).lookat);
    const zox_point d = target - pos;
    // Looking straight up or down, or at the eye itself, leaves no usable horizontal direction
    // against the vertical up vector. The target is then replaced by a point one unit ahead along
    // -z.
    if (d.x * d.x + d.z * d.z <= 1e-8f * d.len2()) target = pos + zox_point(0, 0, -1);
    camera_.origin = pos;
    camera_.lookat(target, zox_point::IDENTITY_Y);
}

// Relies on the camera's matrix still being loaded, as the points are given in world space. Depth
// testing stays on, so nearer geometry hides a lamp.
void scene_view::draw_lamps() {
    if (fixed_lights_.empty()) return;
    plain_state();
    glPointSize(7.0f);
    glBegin(GL_POINTS);
    for (const zox_light& l : fixed_lights_) {
        glColor3f(l.diffuse[0], l.diffuse[1], l.diffuse[2]);
        glVertex3f(l.pos.x, l.pos.y, l.pos.z);
    }
    glEnd();
    glPointSize(1.0f);
}

void scene_view::draw_hud(unsigned triangles, const char* fps) {
    // A zero list_base means that no font is available, and the line is skipped.
    if (!scene_.hud || !hud_.list_base) return;
    plain_state();
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel with the origin at the lower left. In a window 600 high with a font
    // size of 14, the line is printed at y = 578.
    glOrtho(0, width_, 0, height_, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    char line[200];
    char ground[40] = "";
    if (terrain_) std::snprintf(ground, sizeof ground, "  terrain %u", terrain_->face_count());
    std::snprintf(line, sizeof line, "fps %s  %u %s%s  %s%s", fps, triangles, outline ? "faces outlined" : "triangles",
                  ground, scene_.orbit ? "orbit" : camera_type_name(camera_.camera_type), outline ? "  outline" : "");
    const float x = 8, y = float(height_ - 8 - scene_.hud_size);
    // A dark copy one pixel down and right keeps the line readable on the sky.
    glColor3f(0, 0, 0);
    hud_.print(x + 1, y - 1, "%s", line);
    glColor3f(1, 1, 1);
    hud_.print(x, y, "%s", line);
    // Both matrix stacks are popped and modelview mode is selected again, so the matrices are as
    // they were before the HUD.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
}

void scene_view::set_outline_buffers() {
    // Callers may change outline at any time; comparing it with the form last applied means the
    // buffers are switched only on a real change.
    if (outline == buffers_outlined_) return;
    for (std::unique_ptr<viewer_unit>& u : units_) u->set_outline(outline);
    if (terrain_) terrain_->set_outline(outline);
    buffers_outlined_ = outline;
}

unsigned scene_view::draw(unsigned frame, const char* fps) {
    glViewport(0, 0, width_, height_);
    glClearColor(scene_.background.x, scene_.background.y, scene_.background.z, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);  // the bump passes draw the same triangles again
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glAlphaFunc(GL_GREATER, 0.5f);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(camera_.fovy, double(width_) / double(height_), camera_.near_plane, camera_.far_plane);

    // 1. The camera's viewing matrix, the main light in world space, local lights.
    glMatrixMode(GL_MODELVIEW);
    // OpenGL transforms a light position by the modelview matrix current at the glLightfv call.
    // The camera matrix must therefore be loaded first, or the light would be fixed to the viewer
    // instead of the world.
    glLoadMatrixf(camera_.get_matrix());
    camera_.calculate_normal_frustum();
    glEnable(GL_LIGHTING);
    zox_light* light = scene_.has_main_light ? &main_light_ : nullptr;
    if (light) {
        const float pos[4] = {light->pos.x, light->pos.y, light->pos.z, 1.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, pos);
        glLightfv(GL_LIGHT0, GL_AMBIENT, light->ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, light->diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, light->specular);
    }
    // A unit drawn by one reference only keeps its first light set from frame
    // to frame; shared units get theirs right before each of their references.
    // Each choice looks at the lights near its unit: the indices are made once
    // (the fixed lights never move) and each frame (the moving ones).
    if (!fixed_index_.list() && !fixed_lights_.empty()) fixed_index_.rebuild(&fixed_lights_);
    moving_index_.rebuild(&moving_lights_);
    // On frame 1 no light set has been chosen yet, so keeping the previous one is allowed only
    // from frame 2 on. This is why frame numbers must start at 1.
    for (placed& p : placed_)
        if (p.local_lights && !p.shared) p.get()->set_local_light(fixed_index_, moving_index_, frame > 1);

    // The terrain re-tessellates for this view, seen from its own coordinates.
    if (terrain_) {
        // The terrain's reference only translates it, so shifting the eye is enough. With the
        // terrain at (100, 0, 50) an eye at (130, 20, 70) becomes (30, 20, 20). The frustum is
        // rebuilt on the copy, because the copied one still describes the unshifted eye.
        zox_camera local(camera_);
        local.origin = camera_.origin - scene_.terrain.position;
        local.calculate_normal_frustum();
        terrain_->update(local, TERRAIN_PIXEL_ERROR, height_, TERRAIN_MAX_TRIANGLES);
    }

    // 2. The octree refills its members' draw buffers, with edges for units in
    // outline mode: the units are switched before it runs.
    set_outline_buffers();
    if (has_octree_) octree_.octree_draw(false, &camera_, frame);

    // 3. References and billboards; the terrain is one of them.
    unsigned triangles = 0;
    for (placed& p : placed_) {
        disable_texcoord_arrays();
        if (p.local_lights && p.shared) p.get()->set_local_light(fixed_index_, moving_index_, false);
        if (p.board) glEnable(GL_ALPHA_TEST);  // cut out the transparent part
        glEnable(GL_LIGHTING);                 // outline drawing leaves it off
        triangles += p.draw(&camera_, light, frame, outline);
        if (p.board) glDisable(GL_ALPHA_TEST);
    }
    draw_lamps();
    // 4. Text.
    draw_hud(triangles, fps);
    // Adds up what the references' draws returned; lamp points and HUD text are not included.
    return triangles;
}
