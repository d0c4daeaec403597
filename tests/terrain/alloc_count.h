// Counts the test binary's heap allocations (alloc_count.cpp replaces the
// global operator new), so a test can show that some work allocates nothing.
#ifndef ZOX_TESTS_TERRAIN_ALLOC_COUNT_H
#define ZOX_TESTS_TERRAIN_ALLOC_COUNT_H

#include <cstddef>

// Allocations made through operator new since the program started.
size_t allocations_so_far();

#endif
