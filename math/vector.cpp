/*
 * Defines shared constant points and scales vectors to unit length.
 */
#include <zox/math.h>

#include <cmath>

const zox_point zox_point::ZERO(0, 0, 0);
const zox_point zox_point::ONE(1, 1, 1);
const zox_point zox_point::IDENTITY_X(1, 0, 0);
const zox_point zox_point::IDENTITY_Y(0, 1, 0);
const zox_point zox_point::IDENTITY_Z(0, 0, 1);

float zox_point::len() const { return std::sqrt(x * x + y * y + z * z); }

void zox_point::normalize() {
    // Taken before any component changes; the length must not be zero.
    const float k = 1.0f / len();
    x *= k;
    y *= k;
    z *= k;
}
