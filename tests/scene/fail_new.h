// Lets a test make one of the library's non-throwing allocations fail.
#ifndef ZOX_TEST_SCENE_FAIL_NEW_H
#define ZOX_TEST_SCENE_FAIL_NEW_H

namespace fail_new {

// The (n + 1)-th `new (std::nothrow) T` from now returns null; the others, and
// every allocation after it, behave as usual.
void after(int n);
// Cancels a failure that has not happened yet.
void disarm();

}  // namespace fail_new

#endif
