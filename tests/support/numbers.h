// Constants of the tests, benchmarks and fuzz targets (no test framework
// needed), so that none writes them out by hand.
#ifndef ZOX_TEST_NUMBERS_H
#define ZOX_TEST_NUMBERS_H

namespace zox_test {

// Pi as a double (M_PI's value) and as the float nearest to it.
constexpr double PI_D = 3.14159265358979323846;
constexpr float PI = float(PI_D);

}  // namespace zox_test

#endif
