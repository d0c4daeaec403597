// zox_lib camera: the viewing frustum and the camera that moves and carries it.
// The units draw against it and the scene (the octree, the XML reader) and the
// terrain take it; it needs only the math.
#ifndef ZOX_CAMERA_H
#define ZOX_CAMERA_H

#include <zox/export.h>
#include <zox/math.h>

// ---------------------------------------------------------------------------
// A viewing pyramid with its tip at *apex and one side plane through each pair
// of neighbouring remote points (the last wraps to the first); open at the far
// end. The ring runs counter-clockwise as seen from the apex, so every normal
// points inward and a point inside has positive distances. A fixed-size value.
class ZOX_API zox_frustum {
public:
    static const int MAX_REMOTE_POINTS = 256;

    unsigned char count;  // remote points (and side planes) in use, at most 255
    zox_point* apex;      // not owned; for a camera's frustum, its origin
    zox_point points[MAX_REMOTE_POINTS];
    zox_plane planes[MAX_REMOTE_POINTS];  // planes[i] through points[i], points[i + 1]

    // Zero points and planes; count 0 and apex null.
    zox_frustum();
    // Copies count, the apex pointer (not the point), all points and planes.
    zox_frustum(const zox_frustum&) = default;
    zox_frustum& operator=(const zox_frustum&) = default;

    // Rebuilds planes[0 .. count - 1] from points and *apex. Without an apex
    // (null) it logs and sets count to 0: a frustum of no planes holds everything.
    void create_planes();
    // SIDE_OUT when the sphere is wholly behind a side (distance < -radius),
    // SIDE_IN when it is wholly in front of every side (distance >= radius),
    // else SIDE_INTERSECT. count 0 gives SIDE_IN.
    zox_side is_sphere_in_frustum(const zox_point& center, float radius) const;
    // The same for the axis-aligned cube center +- half_size.
    zox_side is_cube_in_frustum(const zox_point& center, float half_size) const;
};

// ---------------------------------------------------------------------------
// Movement models: CAM_GROUND walks in the horizontal plane and yaws about the
// world vertical; CAM_AIR moves and turns about its own axes; CAM_SEM_AIR moves
// along its own axes but yaws about the world vertical. Any other value is
// accepted and makes walk, strafe, fly, yaw and roll do nothing.
enum zox_camtype : int { CAM_GROUND = 0, CAM_AIR = 1, CAM_SEM_AIR = 2 };

// The viewer: a frame whose origin is the eye, looking along -z_axis with y_axis
// up; get_matrix() is the viewing matrix. The settings are the application's
// (or the XML reader's) to fill before use.
class ZOX_API zox_camera : public zox_coordsys {
public:
    float near_plane;       // for the application's projection
    float far_plane;        // distance of the frustum's remote rectangle
    float far_half_width;   // half width of the visible rectangle at far_plane
    float far_half_height;  // half height of that rectangle
    float fovy;             // vertical field of view in degrees, for the application's projection
    zox_camtype camera_type;
    zox_frustum normal_frustum;  // its apex is always this camera's origin

    // At the world origin with identity axes; settings zero, CAM_GROUND.
    zox_camera();
    // Copies frame, settings and frustum; the copy's apex is its own origin.
    zox_camera(const zox_camera& other);
    zox_camera& operator=(const zox_camera& other);
    ~zox_camera() {}

    void set_camera_type(zox_camtype t) { camera_type = t; }
    zox_frustum* get_normal_frustum() { return &normal_frustum; }
    // z_axis = origin - target, y_axis = up, then update_vectors(); the eye stays.
    void lookat(const zox_point& target, const zox_point& up);
    // Angles in radians. Positive angles turn right-handed about the named
    // axis: positive pitch tilts the view up, positive yaw of an upright camera
    // turns it left.
    void pitch(float angle);
    void yaw(float angle);
    void roll(float angle);  // CAM_AIR only
    void walk(float d);      // forward by d
    void strafe(float d);    // right by d
    void fly(float d);       // along y_axis; not CAM_GROUND
    // Rebuilds normal_frustum (four sides through the eye and the corners of the
    // far_half_width x far_half_height rectangle at far_plane; no near or far
    // plane) from the current frame and settings.
    void calculate_normal_frustum();
    // Sets fovy and the far-plane half sizes of a perspective projection of
    // vertical field of view fovy_degrees (as gluPerspective takes it) and
    // aspect = width / height: far_half_height = far_plane x tan(fovy / 2),
    // far_half_width = far_half_height x aspect. Then rebuilds the frustum. Set
    // far_plane first.
    void set_projection(float fovy_degrees, float aspect);
};

#endif
