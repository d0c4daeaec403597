// zox_lib units: loaded models and their placement in the world.
//
// A zox_unit owns one model and its material display lists. zox_unitref places
// up to three units (levels of detail) with a frame and a scale; zox_billboard is
// a reference that turns toward the camera. References point to units without
// owning them: units must outlive their references.
#ifndef ZOX_UNITS_H
#define ZOX_UNITS_H

#include <zox/camera.h>
#include <zox/export.h>
#include <zox/foundation.h>
#include <zox/math.h>

#include <cstdint>
#include <vector>

class zox_unit_access;
class zox_unitref;

// ---------------------------------------------------------------------------
// A spatial index of a list of lights, for choosing the local lights of many
// references: each choice then looks at the lights near the mesh instead of
// all of them, and chooses exactly what the plain choice would. Build it once
// per frame from the list (again whenever a light moves, is added or removed);
// the list must outlive it and stay in place meanwhile.
class ZOX_API zox_light_index {
public:
    explicit zox_light_index(const std::vector<zox_light>* list = nullptr);
    void rebuild(const std::vector<zox_light>* list);
    const std::vector<zox_light>* list() const { return list_; }
    // Indices into the list, ascending, of every light whose range may reach
    // the sphere (center, radius) in the list's space (more may come back, none
    // that reaches is left out).
    void near(const zox_point& center, float radius, std::vector<uint32_t>& out) const;

private:
    const std::vector<zox_light>* list_ = nullptr;
    float cell_ = 1;                // the grid's cell size
    float reach_ = 0;               // the largest range of a light kept in the grid
    std::vector<uint32_t> wide_;    // lights of a range too large for the grid
    std::vector<uint64_t> keys_;    // the sorted cell keys of the lights in the grid
    std::vector<uint32_t> lights_;  // those lights, in the order of keys_
};

// ---------------------------------------------------------------------------
// A loaded model, prepared for drawing: one draw buffer per mesh, material
// display lists, vertex normals and tangent space, bounding boxes. Units cannot
// be copied (each copy would release the same model and lists).
class ZOX_API zox_unit {
    friend class zox_unit_access;  // the library's own way in, for the octree
    friend class zox_unitref;

protected:
    // Outline mode: draws the edges of every face as white one-pixel lines with
    // lighting off. Returns the number of faces outlined. flag is unused.
    // Leaves GL_LIGHTING off, the current colour white, the line width 1, the
    // vertex array on (at the last mesh's vertices) and the normal and
    // texture-coordinate arrays of the client-active unit off.
    virtual unsigned draw_cx(bool flag);

public:
    zox_unit();
    zox_unit(const zox_unit&) = delete;
    zox_unit& operator=(const zox_unit&) = delete;

    // Draws every mesh with one glDrawElements over its draw buffer, after its
    // material list, texture unit 0 and local lights 1..3; bump-mapped materials
    // go through draw_bump when camera and a light are given. camera and light are
    // in model space, rot and origin place the unit (world to model), and local
    // lights are moved into model space for the call only. Meshes of a
    // see-through material (diffuse alpha below 1, no bump map) come after the
    // others, blended by their alpha, with depth writes off meanwhile. With cx
    // true draws the outline instead. Returns the triangles (or outlined faces)
    // submitted. The first argument, flag, is unused (in every draw call of
    // units and references).
    // OpenGL state is left as the last mesh drawn set it; set what your own
    // drawing relies on:
    // - as the last mesh drawn without the bump passes set them: GL_LIGHT0 on
    //   when light is given, off otherwise; GL_LIGHT1..3 on or off as that mesh
    //   had a local light in each slot (one left on keeps that light's colours
    //   and its position as the mesh saw it);
    // - the vertex array on, at the last mesh's vertices; the normal array on
    //   once a mesh went without the bump passes; unit 0's texture-coordinate
    //   array on after a textured mesh (a later mesh without a colour map has
    //   it pointed at its own vertices, never past them);
    // - unit 0's GL_TEXTURE_2D, bound texture and texture environment, blending
    //   and the current colour as that mesh's material list set them: blending
    //   on by source alpha after a see-through material, off after others;
    // - after a bump-mapped mesh: blending on with glBlendFunc(GL_ONE, GL_ONE),
    //   the current colour the ambient pass's, textures of units 1 to 3 off,
    //   their texture-coordinate arrays off, unit 0 active and client-active.
    // GL_LIGHTING and the depth write mask are as found. With cx, what draw_cx
    // leaves: GL_LIGHTING off, among the rest.
    virtual unsigned draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, const zox_matrix3& rot,
                          const zox_point& origin, bool cx);
    // Draws one mesh from buf, ignoring local lights and outline mode; switches
    // GL_LIGHTING with the presence of light; a see-through material writes no
    // depth. Returns buf->count / 3. flag is unused. Leaves GL_LIGHTING on with
    // light, off without (as found when the material is bump-mapped and light
    // and camera are given), GL_LIGHT0..3 untouched, and the rest as draw
    // leaves it after this mesh (blending on with (GL_ONE, GL_ONE) after the
    // bump passes).
    virtual unsigned draw_mesh(bool flag, zox_camera* camera, zox_light* light, unsigned frame, zox_mesh* mesh,
                               zox_mdata* model, zox_draw_buffer* buf);
    // Virtual (after the three drawing slots) so that a terrain destroyed through
    // a zox_unit pointer releases its own part too. Calls release().
    virtual ~zox_unit();

    // Most faces subdivision may leave in the first mesh: 2^20, which admits two
    // levels of the largest face list a 3DS file holds (65,535 faces) and keeps
    // the refined model near 150 MB at most.
    static const uint32_t MAX_SUBDIVIDED_FACES = 1u << 20;

    // Most faces that the copies of an object drawn by several keyframer nodes
    // may add to a model: 2^20, as many as subdivision may make. Further
    // copies are left out (and logged), so a small file cannot ask for
    // gigabytes.
    static const uint32_t MAX_INSTANCED_FACES = 1u << 20;

    // Loads a 3DS file (release() first); its textures are searched in "." and
    // "Data", beside the file, then in tex_path when it names a folder ("" for
    // none). With levels > 0 the first mesh is
    // welded once and subdivided levels times. Then places every mesh as frame
    // 0 of the keyframer nodes that name its object (a copy per node; meshes no
    // node names stay as stored), and makes one mesh of each material group
    // (faces in no group take a copy of DEFAULT_MTL, appended to the
    // materials), splitting vertices where smoothing groups part the faces
    // around them (not on the subdivided mesh, which stays smooth). Then
    // prepares the model for drawing. Returns false when the reader or the
    // preparation fails, or when levels would give the first mesh more than
    // MAX_SUBDIVIDED_FACES faces (each level makes four of every face; a mesh
    // without faces counts as one): that is logged to the library log and
    // nothing is subdivided. A model the reader left half-read, or one refused
    // for its levels, stays loaded without draw buffers.
    bool load_3ds(const char* fname, const char* tex_path, int levels);
    // load_3ds for a model of any format load_model reads (3DS, OBJ, glTF),
    // the reader chosen by the file's content; prepared the same way (the
    // OBJ and glTF readers give no keyframer nodes, so meshes stay as read).
    bool load_model(const char* fname, const char* tex_path, int levels);
    // Builds mesh's draw buffer: room for six indices per face, the faces'
    // triangle indices in order, count = 3 * faces; sets mesh->unit. On
    // allocation failure logs "initial_dbuf(): can't allocate _u32[] for draw
    // buffer" and returns false.
    bool initialize_buffers(zox_mesh* mesh, zox_mdata* model);
    // cur_frame cycles through 0 .. frame_count - 1.
    void next_frame();
    // Frees the model, its draw buffers and display lists (textures belong to the
    // texture cache) and leaves outline mode.
    void release();
    // Copies textures[i]; false without a model or when i is out of range.
    bool get_texture(int i, zox_texture& out);
    // Copies the model's bounding box; does nothing without a model.
    void get_size(zox_size& out);
    // The model as loaded and prepared, read-only; it stays the unit's and
    // lives until the next load or release. Only while the unit holds a model
    // (after a load, or a terrain's init, that returned true, or a load that
    // left a model half-read); never on a unit that has none.
    const zox_mdata& model() const { return *mdata; }
    // True while the draw buffers hold outline indices (a b b c c a per face,
    // six per face) instead of triangles: from a draw with cx true until a draw
    // with cx false or a release. Whoever refills the buffers between draws
    // (the octree) writes them in this form.
    bool outline_mode() const { return cx_mode; }
    // Material i's emission = (rgb, 1), then every material list is rebuilt.
    // Ignored without a model or for an invalid i.
    void set_emissive(const zox_point& rgb, int i);
    // Fills lights (first = true: the three nearest eligible lights) or
    // bump_lights (first = false: the last three eligible lights in array order)
    // of every mesh from list. rot and origin place the unit (world to model);
    // the lights are not modified and must not move or be reallocated while
    // chosen.
    void set_local_light(bool first, const std::vector<zox_light>* list, const zox_matrix3& rot,
                         const zox_point& origin);
    // The same choice, looking only at the lights the index finds near each
    // mesh (an index of no list: none).
    void set_local_light(bool first, const zox_light_index& index, const zox_matrix3& rot, const zox_point& origin);

protected:
    // Builds every mesh's draw buffer, the material lists, the tangent space and
    // the bounding boxes of a filled model. False when a buffer fails.
    bool after_create_mdata();
    // What load_3ds and load_model share: the reader, then levels and preparing.
    bool load_with(const char* fname, const char* tex_path, int levels, bool any_format);
    // Switches the draw buffers between triangles (3 per face) and outlines
    // (a b b c c a per face); nothing when already in that mode.
    void change_cxmode(bool on);
    // Mesh and model boxes from frames[0]; an empty box keeps min 65535 and max
    // -65535 per axis.
    void bounding_box();
    // Face mesh links, centres and normals; vertex normals, tangents and
    // binormals. A vertex no face uses, or only degenerate faces, ends with zero
    // vectors.
    void calculate_tangent_space();
    // (Re)records every material's display lists.
    void create_mtl_dp();
    // One mesh of draw: its material, texture unit 0, lights, one glDrawElements
    // (or the bump passes). Returns the triangles submitted.
    unsigned draw_one(zox_mesh& mesh, zox_camera* camera, zox_light* light, unsigned frame, const zox_matrix3& rot,
                      const zox_point& origin);
    // Issues the four-unit dot3 set-up into the list being recorded.
    void create_bump_mtl_dp(unsigned color_tex, unsigned bump_tex);
    // Issues the ambient-pass set-up into the list being recorded.
    void create_bump_ambient(unsigned color_tex, unsigned bump_tex);
    // Draws mesh's draw buffer in the diffuse, specular and ambient dot3 passes;
    // updates each vertex's tangent-space vectors once per frame stamp.
    void draw_bump(zox_mesh* mesh, unsigned frame, zox_camera* camera, zox_light* light);
    // |p - c| - radius * 1.732 with p the light's position (already in model
    // space), 65535 beyond the light's range, 0 inside the sphere.
    float dist_from_mesh(const zox_light* light, const zox_mesh* mesh) const;

    zox_mdata* mdata;      // the model, owned; null when nothing is loaded
    int32_t cur_frame;     // advanced by next_frame
    int32_t frame_count;   // per-frame display lists starting at frame_lists
    uint32_t frame_lists;  // deleted by release when both are non-zero
    bool cx_mode;          // the draw buffers hold outline indices
};

// ---------------------------------------------------------------------------
// Places up to three units (levels of detail 0, nearest, to 2) in the world.
// Level 0 is required; its model's box gives the bounding sphere (centre,
// radius * 1.732) and the distance for the level choice. References do not own
// their units.
class ZOX_API zox_unitref {
public:
    zox_unitref(const zox_point& origin = zox_point::ZERO, const zox_point& x = zox_point::IDENTITY_X,
                const zox_point& y = zox_point::IDENTITY_Y, const zox_point& z = zox_point::IDENTITY_Z,
                const zox_point& scale = zox_point::ONE, bool cull = false, bool is_lod = false,
                bool local_lights = false, bool static_lights = true);
    // Copy the frame, scale, flags and unit pointers; lod is not copied.
    zox_unitref(const zox_unitref& other);
    zox_unitref& operator=(const zox_unitref& other);
    // Virtual so that a billboard deleted through a zox_unitref pointer is
    // destroyed whole (draw itself is not virtual here: only billboards turn).
    virtual ~zox_unitref() {}

    // units = the first n (at most 3) of list, frame = place's origin and axes,
    // the three flags, is_lod = (n != 1).
    void set_unit(zox_unit** list, int n, const zox_coordsys& place, bool cull, bool local_lights, bool static_lights);
    void get_csys(zox_coordsys& out) const;
    void set_csys(const zox_coordsys& in);
    void get_scale(zox_point& out) const { out = scale; }
    void set_scale(const zox_point& in) { scale = in; }
    // Level 0's model box; does nothing when level 0 or its model is missing.
    void get_size(zox_size& out) const;
    // units[i] for 0 <= i <= 2, otherwise null.
    zox_unit* get_unit(int i) const;
    // Whether the reference chooses among levels of detail: the constructor's
    // is_lod, or set_unit's n != 1. An octree refuses such references.
    bool has_lod() const { return is_lod; }
    // Rechooses the local lights of every unit (nothing unless local_lights is
    // set): the first set from fixed unless keep and static_lights are both set,
    // the second set from moving always.
    void set_local_light(const std::vector<zox_light>* fixed, const std::vector<zox_light>* moving, bool keep);
    // The same through indices of the two lists (an index of no list: none).
    void set_local_light(const zox_light_index& fixed, const zox_light_index& moving, bool keep);
    // Moves camera and light (world space) into the reference's space, culls the
    // bounding sphere when cull is set, picks the level by distance ratio (12,
    // 15), draws it under the reference's frame and scale, and restores camera
    // and light. camera must be non-null; the current matrix (the modelview
    // matrix) is pushed and popped around the unit's draw. Returns the unit's
    // count, 0 when culled or when level 0 has no model. flag is unused. Leaves
    // OpenGL state as zox_unit::draw leaves it (nothing changed when culled).
    unsigned draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, bool cx);

protected:
    zox_coordsys csys;   // placement in world space
    zox_point scale;     // per-axis scale in the reference's space
    zox_unit* units[3];  // levels of detail, not owned
    uint8_t lod;         // level drawn by the last draw
    bool cull;           // test the bounding sphere against the frustum
    bool is_lod;         // more than one level; the octree refuses such references
    bool local_lights;   // local lights are chosen for the units
    bool static_lights;  // the first light set is kept when set_local_light is told to keep
};

// ---------------------------------------------------------------------------
// A reference that turns its z axis toward the camera when drawn: freely
// (spherical) or only about a fixed world axis (cylindrical, default +Y).
class ZOX_API zox_billboard : public zox_unitref {
public:
    // axis is normalized (and (0, 0, 0) for a spherical billboard).
    zox_billboard(bool spherical = false, zox_point axis = zox_point::IDENTITY_Y);
    ~zox_billboard() {}
    // Turns toward the camera (the turn is kept), then draws as a reference
    // (flag is unused; the state left is zox_unitref::draw's).
    virtual unsigned draw(bool flag, zox_camera* camera, zox_light* light, unsigned frame, bool cx);

protected:
    bool spherical;
    zox_point axis;
};

#endif
