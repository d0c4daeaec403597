// Replaces the non-throwing single-object new of the scene suite (the octree's
// node allocations resolve to it too). Unarmed it forwards to the ordinary new,
// so new and delete still pair up under the sanitizers.
#include "fail_new.h"

#include <new>

namespace {
int countdown = -1;
}

namespace fail_new {
void after(int n) { countdown = n; }
void disarm() { countdown = -1; }
}  // namespace fail_new

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (countdown >= 0 && countdown-- == 0) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
