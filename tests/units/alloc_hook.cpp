// Replaces the non-throwing array new of the whole test binary (the library's
// calls resolve to it too). Unarmed it forwards to the ordinary array new, so
// new[] and delete[] still pair up under the sanitizers.
#include "alloc_hook.h"

#include <new>

namespace {
int countdown = -1;
}

namespace alloc_hook {
void fail_nothrow_array_new(int n) { countdown = n; }
void disarm() { countdown = -1; }
}  // namespace alloc_hook

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (countdown >= 0 && countdown-- == 0) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
