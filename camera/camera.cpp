/*
 * Moves and turns a camera held as an origin and three axes, looking along -z_axis, with
 * camera_type deciding which motions are allowed and whether they follow the world or the camera's
 * own axes. The culling pyramid is built from that pose and the far plane's half sizes, so
 * far_plane must be set before set_projection, and calculate_normal_frustum must run again after a
 * move or turn.
 */
#include <zox/camera.h>

#include <cmath>

zox_camera::zox_camera()
    : zox_coordsys(),
      near_plane(0),
      far_plane(0),
      far_half_width(0),
      far_half_height(0),
      fovy(0),
      camera_type(CAM_GROUND),
      normal_frustum() {
    normal_frustum.apex = &origin;
}

zox_camera::zox_camera(const zox_camera& other)
    : zox_coordsys(other),
      near_plane(other.near_plane),
      far_plane(other.far_plane),
      far_half_width(other.far_half_width),
      far_half_height(other.far_half_height),
      fovy(other.fovy),
      camera_type(other.camera_type),
      normal_frustum(other.normal_frustum) {
    // The copied apex still points at the other camera's origin; without this the planes would
    // follow that camera, or a dangling pointer once it is destroyed.
    normal_frustum.apex = &origin;
}

zox_camera& zox_camera::operator=(const zox_camera& other) {
    zox_coordsys::operator=(other);
    near_plane = other.near_plane;
    far_plane = other.far_plane;
    far_half_width = other.far_half_width;
    far_half_height = other.far_half_height;
    fovy = other.fovy;
    camera_type = other.camera_type;
    normal_frustum = other.normal_frustum;
    normal_frustum.apex = &origin;
    return *this;
}

void zox_camera::lookat(const zox_point& target, const zox_point& up) {
    z_axis = origin - target;
    y_axis = up;
    update_vectors();
}

void zox_camera::set_projection(float fovy_degrees, float aspect) {
    fovy = fovy_degrees;
    // Half the angle in radians: with fovy 90, far_plane 100 and aspect 1.5, the half height is
    // 100 and the half width 150.
    const double half = double(fovy_degrees) * 3.14159265358979323846 / 360.0;
    far_half_height = float(double(far_plane) * std::tan(half));
    far_half_width = far_half_height * aspect;
    calculate_normal_frustum();
}

void zox_camera::pitch(float angle) { rotate_axis(AXIS_X, angle); }

void zox_camera::yaw(float angle) {
    switch (camera_type) {
    case CAM_GROUND:
    case CAM_SEM_AIR:
        // Turns about the world's vertical, so a pitched camera keeps its horizon level; the axis
        // flips when the camera's up doesn't point upwards.
        rotate_axis(y_axis.y > 0 ? zox_point(0, 1, 0) : zox_point(0, -1, 0), angle);
        break;
    case CAM_AIR:
        rotate_axis(AXIS_Y, angle);
        break;
    default:
        break;
    }
}

void zox_camera::roll(float angle) {
    if (camera_type == CAM_AIR) rotate_axis(-z_axis, angle);
}

void zox_camera::walk(float d) {
    switch (camera_type) {
    case CAM_GROUND:
        // The horizontal part of the view is not rescaled: looking steeply up or
        // down covers less ground.
        origin.x -= d * z_axis.x;
        origin.z -= d * z_axis.z;
        break;
    case CAM_AIR:
    case CAM_SEM_AIR:
        origin += (-z_axis) * d;
        break;
    default:
        break;
    }
}

void zox_camera::strafe(float d) {
    switch (camera_type) {
    case CAM_GROUND:
        // Height is left alone, so a rolled x_axis can't lift a ground camera.
        origin.x += d * x_axis.x;
        origin.z += d * x_axis.z;
        break;
    case CAM_AIR:
    case CAM_SEM_AIR:
        origin += x_axis * d;
        break;
    default:
        break;
    }
}

void zox_camera::fly(float d) {
    if (camera_type == CAM_AIR || camera_type == CAM_SEM_AIR) origin += y_axis * d;
}

void zox_camera::calculate_normal_frustum() {
    const float f = far_plane, w = far_half_width, h = far_half_height;
    normal_frustum.count = 4;
    normal_frustum.apex = &origin;
    const zox_point c = origin - z_axis * f;
    // The corners must run in ring order, because create_planes joins each one to the next and to
    // the apex, and the winding decides which side counts as inside.
    normal_frustum.points[0] = c + y_axis * h - x_axis * w;  // top left
    normal_frustum.points[1] = c - y_axis * h - x_axis * w;  // bottom left
    normal_frustum.points[2] = c - y_axis * h + x_axis * w;  // bottom right
    normal_frustum.points[3] = c + y_axis * h + x_axis * w;  // top right
    normal_frustum.create_planes();
}
