// What the kernel chooser asks of the CPU and its OS: CPUID feature bits, the register states
// the OS saves across context switches (XCR0), and the decisions taken from them. The decisions
// are pure functions of those words, so they can be checked without this machine's CPU.
#pragma once

#include <cstdint>

namespace nrx {

// The CPUID and XGETBV words the choice depends on.
struct CpuFeatureWords {
    uint32_t leaf1_ecx;  // FMA bit 12, OSXSAVE 27, AVX 28, F16C 29
    uint32_t leaf7_ebx;  // AVX2 bit 5, AVX-512F 16; 0 where leaf 7 is missing
    uint64_t xcr0;       // 0 where OSXSAVE is clear (XGETBV would fault)
};

// AVX2, FMA and F16C, with the OS saving the AVX state.
bool avx2_fma_f16c_usable(const CpuFeatureWords& words);
// AVX-512F on top of avx2_fma_f16c_usable, with the OS saving the opmask and ZMM state.
bool avx512_usable(const CpuFeatureWords& words);

// The same decisions for this CPU and its OS.
bool cpu_has_avx2_fma_f16c();
bool cpu_has_avx512();

}  // namespace nrx
