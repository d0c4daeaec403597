// Global operator new and delete over malloc and free, counting the calls.
#include "alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic, so that allocations on several threads are all counted. Its constant initialization
// precedes dynamic initialization, so allocations by static constructors count too.
std::atomic<size_t> count{0};

void* allocate(size_t n) {
    ++count;
    // malloc(0) may return null, which would look like memory running out, so zero bytes become
    // one.
    return std::malloc(n ? n : 1);
}
}  // namespace

size_t allocations_so_far() { return count.load(); }

void* operator new(size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array counts once.
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
