// Lets a test make one of the library's non-throwing array allocations fail.
#ifndef ZOX_TEST_UNITS_ALLOC_HOOK_H
#define ZOX_TEST_UNITS_ALLOC_HOOK_H

namespace alloc_hook {

// The (n + 1)-th `new (std::nothrow) T[]` from now returns null; the others, and
// every allocation after it, behave as usual.
void fail_nothrow_array_new(int n = 0);
// Cancels a failure that has not happened yet.
void disarm();

}  // namespace alloc_hook

#endif
