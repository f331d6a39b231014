#include <cpuid.h>

#include "kernels.h"

namespace nrx {
namespace {

// XCR0: whether the OS saves the SSE and AVX register state across context switches.
unsigned long long read_xcr0() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

}  // namespace

bool cpu_has_avx2_fma() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool fma = ecx & (1u << 12), osxsave = ecx & (1u << 27), avx = ecx & (1u << 28);
    if (!(fma && osxsave && avx)) return false;
    if ((read_xcr0() & 0x6) != 0x6) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ebx & (1u << 5);
}

const Kernels& kernels_for_this_cpu() {
    return cpu_has_avx2_fma() ? kernels_avx2() : kernels_sse2();
}

}  // namespace nrx
