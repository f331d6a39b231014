// Which kernel table this CPU and its OS can run, asked once when an engine is created.
#include <cpuid.h>

#include "kernels.h"

namespace nrx {
namespace {

// XCR0: which register states the OS saves across context switches.
unsigned long long read_xcr0() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

constexpr unsigned long long kXcr0SseAvx = 0x6;          // XMM and YMM
constexpr unsigned long long kXcr0Avx512 = 0x6 | 0xE0;   // and opmask, upper ZMM halves, ZMM16-31

bool leaf7_ebx_bit(unsigned bit) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ebx & (1u << bit);
}

}  // namespace

bool cpu_has_avx2_fma() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool fma = ecx & (1u << 12), osxsave = ecx & (1u << 27), avx = ecx & (1u << 28), f16c = ecx & (1u << 29);
    if (!(fma && osxsave && avx && f16c)) return false;
    if ((read_xcr0() & kXcr0SseAvx) != kXcr0SseAvx) return false;
    return leaf7_ebx_bit(5);  // AVX2
}

bool cpu_has_avx512() {
    if (!cpu_has_avx2_fma()) return false;
    if ((read_xcr0() & kXcr0Avx512) != kXcr0Avx512) return false;
    return leaf7_ebx_bit(16);  // AVX-512F
}

const Kernels& kernels_for_this_cpu() {
    if (cpu_has_avx512()) return kernels_avx512();
    return cpu_has_avx2_fma() ? kernels_avx2() : kernels_sse2();
}

}  // namespace nrx
