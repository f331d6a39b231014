// The kernel chooser's decisions from CPUID and XGETBV words, independent of this machine's CPU.
#include <gtest/gtest.h>

#include "cpu_features.h"

namespace {

using nrx::CpuFeatureWords;

constexpr uint32_t kFma = 1u << 12, kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
constexpr uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16;
constexpr CpuFeatureWords kEverything = {kFma | kOsxsave | kAvx | kF16c, kAvx2 | kAvx512f, 0xE7};

// AVX-512 registers are used only where the OS saves all of their state: the opmask registers
// (XCR0 bit 5), the upper halves of ZMM0-15 (bit 6) and ZMM16-31 (bit 7), besides the XMM
// (bit 1) and YMM (bit 2) state that the AVX2 table needs. Each missing bit refuses.
TEST(CpuFeatures, EachSavedStateTheTablesNeedIsRequired) {
    EXPECT_TRUE(nrx::avx512_usable(kEverything));
    EXPECT_TRUE(nrx::avx2_fma_f16c_usable(kEverything));
    struct Case {
        int bit;
        bool avx2_table;
    } cases[] = {{1, false}, {2, false}, {5, true}, {6, true}, {7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "XCR0 without bit " << c.bit);
        CpuFeatureWords words = kEverything;
        words.xcr0 &= ~(uint64_t{1} << c.bit);
        EXPECT_FALSE(nrx::avx512_usable(words));
        EXPECT_EQ(nrx::avx2_fma_f16c_usable(words), c.avx2_table);
    }
    // An OS that saves only the AVX state, as before AVX-512 support.
    EXPECT_FALSE(nrx::avx512_usable({kEverything.leaf1_ecx, kEverything.leaf7_ebx, 0x7}));
}

// Every CPUID bit either table stands on; F16C too, which the AVX2 table's half-precision
// widening needs.
TEST(CpuFeatures, EachCpuidBitTheTablesNeedIsRequired) {
    struct Case {
        const char* missing;
        uint32_t leaf1_clear, leaf7_clear;
        bool avx2_table;
    } cases[] = {{"FMA", kFma, 0, false},    {"OSXSAVE", kOsxsave, 0, false}, {"AVX", kAvx, 0, false},
                 {"F16C", kF16c, 0, false},  {"AVX2", 0, kAvx2, false},       {"AVX-512F", 0, kAvx512f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        const CpuFeatureWords words = {kEverything.leaf1_ecx & ~c.leaf1_clear, kEverything.leaf7_ebx & ~c.leaf7_clear,
                                       kEverything.xcr0};
        EXPECT_FALSE(nrx::avx512_usable(words));
        EXPECT_EQ(nrx::avx2_fma_f16c_usable(words), c.avx2_table);
    }
}

}  // namespace
