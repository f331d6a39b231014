// Interposes the allocation and locking entry points of the whole test program (and of the
// libraries it loads) and forwards them to the sanitizer's or the C library's own.
#include "realtime_guard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Nesting depth of RealTimeScope on this thread; calls are counted only while it is positive, so
// scopes may nest and code outside any scope allocates and locks freely.
thread_local int t_guard_depth = 0;
// Per thread, so a violation on another thread never shows in this thread's count.
thread_local uint64_t t_violations = 0;
// Always points at a string literal, so recording a violation needs no allocation.
thread_local const char* t_last_violation = "";

// Only records the call; the allocation or lock still goes ahead.
inline void Check(const char* what) {
    if (t_guard_depth > 0) {
        ++t_violations;
        t_last_violation = what;
    }
}

}  // namespace

extern "C" {
// The sanitizer's entry points when it is linked in; the C library's otherwise.
void* __interceptor_malloc(size_t) __attribute__((weak));
// Weak declarations: each address is null unless a sanitizer runtime defines the symbol.
void __interceptor_free(void*) __attribute__((weak));
int __interceptor_pthread_mutex_lock(pthread_mutex_t*) __attribute__((weak));
void* __libc_malloc(size_t);
void __libc_free(void*);
}

namespace {

using MutexLockFn = int (*)(pthread_mutex_t*);

MutexLockFn ResolveMutexLock() {
    if (__interceptor_pthread_mutex_lock) return __interceptor_pthread_mutex_lock;
    // RTLD_NEXT finds the next pthread_mutex_lock after this program's own, so the call cannot
    // come back here.
    return reinterpret_cast<MutexLockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
}

MutexLockFn g_mutex_lock = nullptr;
// Priority 101 runs ahead of ordinary static constructors, so the pointer is set before most code
// locks; pthread_mutex_lock below still resolves it itself if called earlier.
__attribute__((constructor(101))) void ResolveAtStart() { g_mutex_lock = ResolveMutexLock(); }

}  // namespace

namespace {

// Goes straight to the underlying allocator, since calling malloc here would re-enter the
// interposed malloc.
void* RawMalloc(size_t size) { return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size); }

void RawFree(void* pointer) {
    if (__interceptor_free) {
        __interceptor_free(pointer);
    } else {
        __libc_free(pointer);
    }
}

}  // namespace

extern "C" void* malloc(size_t size) {
    Check("malloc");
    return RawMalloc(size);
}

extern "C" void free(void* pointer) {
    Check("free");
    RawFree(pointer);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    Check("pthread_mutex_lock");
    if (!g_mutex_lock) g_mutex_lock = ResolveMutexLock();
    return g_mutex_lock(mutex);
}

namespace {

void* Allocate(size_t size, const char* what) {
    Check(what);
    // A zero-byte request becomes one byte so that new still returns a distinct non-null pointer.
    return RawMalloc(size ? size : 1);
}

void Release(void* pointer, const char* what) {
    Check(what);
    RawFree(pointer);
}

}  // namespace

// Every plain new and delete goes through malloc and free, so the sanitizer still pairs them.
void* operator new(size_t size) {
    void* pointer = Allocate(size, "operator new");
    // A throwing new must not return null, so an allocator failure becomes std::bad_alloc.
    if (!pointer) throw std::bad_alloc();
    return pointer;
}
void* operator new[](size_t size) {
    void* pointer = Allocate(size, "operator new[]");
    if (!pointer) throw std::bad_alloc();
    return pointer;
}
// The nothrow forms pass null straight back on failure.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, "operator new"); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, "operator new[]"); }
void operator delete(void* pointer) noexcept { Release(pointer, "operator delete"); }
void operator delete[](void* pointer) noexcept { Release(pointer, "operator delete[]"); }
void operator delete(void* pointer, size_t) noexcept { Release(pointer, "operator delete"); }
void operator delete[](void* pointer, size_t) noexcept { Release(pointer, "operator delete[]"); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer, "operator delete"); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer, "operator delete[]"); }

namespace apo_test {

// Entering a scope raises this thread's depth; the destructor lowers it again.
RealTimeScope::RealTimeScope() { ++t_guard_depth; }
RealTimeScope::~RealTimeScope() { --t_guard_depth; }
uint64_t RealTimeViolations() { return t_violations; }
const char* LastRealTimeViolation() { return t_last_violation; }

}  // namespace apo_test
