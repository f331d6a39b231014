// Which kernel table this CPU and its OS can run, asked once when an engine is created.
#include "cpu_features.h"

#include <cpuid.h>

#include "kernels.h"

namespace nrx {
namespace {

constexpr uint32_t kLeaf1Fma = 1u << 12, kLeaf1Osxsave = 1u << 27, kLeaf1Avx = 1u << 28, kLeaf1F16c = 1u << 29;
constexpr uint32_t kLeaf7Avx2 = 1u << 5, kLeaf7Avx512f = 1u << 16;

// XCR0 bits: the register states the OS saves.
constexpr uint64_t kXcr0Sse = uint64_t{1} << 1;        // XMM0-15
constexpr uint64_t kXcr0Avx = uint64_t{1} << 2;        // upper halves of YMM0-15
constexpr uint64_t kXcr0Opmask = uint64_t{1} << 5;     // k0-7
constexpr uint64_t kXcr0ZmmHi256 = uint64_t{1} << 6;   // upper halves of ZMM0-15
constexpr uint64_t kXcr0Hi16Zmm = uint64_t{1} << 7;    // ZMM16-31
// What the AVX2 table needs saved, and what the AVX-512 table needs on top.
constexpr uint64_t kXcr0AvxState = kXcr0Sse | kXcr0Avx;
constexpr uint64_t kXcr0Avx512State = kXcr0AvxState | kXcr0Opmask | kXcr0ZmmHi256 | kXcr0Hi16Zmm;

// XCR0; only valid where CPUID says the OS has enabled XSAVE (OSXSAVE), else XGETBV faults.
uint64_t read_xcr0() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

bool all_set(uint64_t word, uint64_t bits) { return (word & bits) == bits; }

// CPUID traps to the hypervisor in a virtual machine: read once per choice.
CpuFeatureWords read_cpu_feature_words() {
    CpuFeatureWords words{};
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) words.leaf1_ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) words.leaf7_ebx = ebx;
    if (all_set(words.leaf1_ecx, kLeaf1Osxsave)) words.xcr0 = read_xcr0();
    return words;
}

}  // namespace

bool avx2_fma_f16c_usable(const CpuFeatureWords& w) {
    return all_set(w.leaf1_ecx, kLeaf1Fma | kLeaf1Osxsave | kLeaf1Avx | kLeaf1F16c) &&
           all_set(w.xcr0, kXcr0AvxState) && all_set(w.leaf7_ebx, kLeaf7Avx2);
}

bool avx512_usable(const CpuFeatureWords& w) {
    return avx2_fma_f16c_usable(w) && all_set(w.xcr0, kXcr0Avx512State) && all_set(w.leaf7_ebx, kLeaf7Avx512f);
}

bool cpu_has_avx2_fma_f16c() { return avx2_fma_f16c_usable(read_cpu_feature_words()); }

bool cpu_has_avx512() { return avx512_usable(read_cpu_feature_words()); }

const Kernels& kernels_for_this_cpu() {
    const CpuFeatureWords words = read_cpu_feature_words();
    if (avx512_usable(words)) return kernels_avx512();
    return avx2_fma_f16c_usable(words) ? kernels_avx2() : kernels_sse2();
}

}  // namespace nrx
