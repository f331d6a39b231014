// Replaces the global allocation functions to count every allocation the test process makes.
#include <atomic>
#include <cstdlib>
#include <new>

#include "allocation_counter.h"

namespace {
// The counter is atomic, so allocations on any thread are counted without a data race.
std::atomic<long> g_allocations{0};
}

long nrx_test::allocations_so_far() { return g_allocations.load(); }

void* operator new(std::size_t n) {
    ++g_allocations;
    // A zero-size request still asks malloc for one byte, so a non-null pointer comes back. A
    // failed malloc throws bad_alloc.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array form goes through the counted operator new, so each new[] counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
