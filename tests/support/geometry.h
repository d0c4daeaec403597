// Reference geometry for tests, benchmarks and fuzz targets (no test framework
// needed): brute-force measures to hold the library's results against.
#ifndef ZOX_TEST_GEOMETRY_H
#define ZOX_TEST_GEOMETRY_H

#include <zox/math.h>

#include <algorithm>
#include <cmath>

namespace zox_test {

// Distance from eye to the nearest of the grid points a + (b - a) i / steps +
// (c - a) j / steps (i + j <= steps) on the triangle abc: never below the
// distance to the triangle's nearest point.
inline double nearest_grid_distance(const zox_point& a, const zox_point& b, const zox_point& c, const zox_point& eye,
                                    int steps) {
    double nearest = 1e30;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j) {
            const zox_point p = a + (b - a) * (float(i) / steps) + (c - a) * (float(j) / steps);
            const zox_point d = p - eye;
            nearest = std::min(nearest, std::sqrt(double(d.dot(d))));
        }
    return nearest;
}

}  // namespace zox_test

#endif
