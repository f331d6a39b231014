// The kernels for CPUs with AVX2, FMA and F16C, chosen at run time. Built with -mavx2 -mfma -mf16c
// (and, on MinGW, unaligned vector moves for stack spills, which Win64 cannot align to 32 bytes).
// The AVX-512 table (kernels_avx512.cpp) is this one with the network and EQ kernels replaced.
#include <immintrin.h>

#include "kernel_templates.h"
#include "kernels.h"

namespace nrx {
namespace {

// The eight-lane operations that KernelTemplates<Avx2> builds each kernel of this table from,
// mostly one AVX, AVX2, FMA or F16C intrinsic apiece, with unaligned loads and stores throughout.
struct Avx2 {
    using v = __m256;
    using vi = __m256i;
    static constexpr int width = 8;
    static constexpr int one_stream_rows = 8, two_stream_rows = 6;
    static v load(const float* p) { return _mm256_loadu_ps(p); }
    // Widens eight half-precision weights read from 16 unaligned bytes; the conversion is exact,
    // so the products match the float path bit for bit.
    static v load_half(const uint16_t* p) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    static float widen(uint16_t h) { return _cvtsh_ss(h); }
    // The empty asm with a "+x" operand keeps the value in a vector register and opaque to the
    // optimiser, so the compiler cannot fold or reorder arithmetic across it.
    static v in_register(v a) {
        __asm__("" : "+x"(a));
        return a;
    }
    static void store(float* p, v a) { _mm256_storeu_ps(p, a); }
    static v set1(float f) { return _mm256_set1_ps(f); }
    static v add(v a, v b) { return _mm256_add_ps(a, b); }
    static v sub(v a, v b) { return _mm256_sub_ps(a, b); }
    static v mul(v a, v b) { return _mm256_mul_ps(a, b); }
    static v div(v a, v b) { return _mm256_div_ps(a, b); }
    static v madd(v a, v b, v c) { return _mm256_fmadd_ps(a, b, c); }
    static v and_(v a, v b) { return _mm256_and_ps(a, b); }
    static v andnot(v a, v b) { return _mm256_andnot_ps(a, b); }
    static v or_(v a, v b) { return _mm256_or_ps(a, b); }
    static v xor_(v a, v b) { return _mm256_xor_ps(a, b); }
    static v cmp_ge(v a, v b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static v cmp_gt(v a, v b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static v cmp_lt(v a, v b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static v cmp_ne_self(v a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
    // Computes -trunc(0.5 - x) lane by lane: x = 2.7 gives 2, x = 2.3 gives 1, and x = -2.3 gives
    // -2.
    static vi neg_trunc_half(v x) {
        return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_set1_ps(0.5f), x)));
    }
    static v from_int(vi n) { return _mm256_cvtepi32_ps(n); }
    // Puts n + 127 into the float exponent field, giving 2^n for n in -126..127; for example, n =
    // 3 gives 130 << 23, which is 8.0f.
    static v pow2(vi n) {
        return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23));
    }
    template <int imm>
    static v shuffle(v a, v b) { return _mm256_shuffle_ps(a, b, imm); }
    static v unpacklo(v a, v b) { return _mm256_unpacklo_ps(a, b); }
    static v unpackhi(v a, v b) { return _mm256_unpackhi_ps(a, b); }
    static v broadcast4(const float* p) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p)); }
    static void store4(float* p, v a, int group) {
        _mm_storeu_ps(p, group ? _mm256_extractf128_ps(a, 1) : _mm256_castps256_ps128(a));
    }
    static v reverse(v a) {
        // The permute reverses each 128-bit half, and swapping the halves then reverses all eight
        // lanes.
        const v in_halves = _mm256_permute_ps(a, _MM_SHUFFLE(0, 1, 2, 3));
        return _mm256_permute2f128_ps(in_halves, in_halves, 0x01);
    }
    static v last_slot(float left, float right) { return _mm256_setr_ps(0, 0, 0, 0, 0, 0, left, right); }
    // Gives previous lanes 6 and 7 followed by current lanes 0 to 5, so each left/right pair moves
    // up two lanes, the same place last_slot fills.
    static v shift_slots(v previous, v current) {
        return _mm256_shuffle_ps(_mm256_permute2f128_ps(previous, current, 0x21), current, _MM_SHUFFLE(1, 0, 3, 2));
    }
    // Lane j of the result is ((a_j[0]+a_j[1]) + (a_j[2]+a_j[3])) + ((a_j[4]+a_j[5]) + (a_j[6]+a_j[7])).
    static void reduce(const v* acc, int count, float* out) {
        v a[8];
        // Unused slots repeat acc[0] so every hadd reads defined data; the loop at the end drops
        // their sums.
        for (int j = 0; j < 8; ++j) a[j] = acc[j < count ? j : 0];
        const v u0 = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(a[2], a[3]));
        const v u1 = _mm256_hadd_ps(_mm256_hadd_ps(a[4], a[5]), _mm256_hadd_ps(a[6], a[7]));
        alignas(32) float sums[8];
        // u0 and u1 hold per-half sums of acc 0..3 and 4..7; pairing their low halves with their
        // high halves and adding gives the eight full sums in order.
        _mm256_store_ps(sums, _mm256_add_ps(_mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u0, u1, 0x31)));
        for (int j = 0; j < count; ++j) out[j] = sums[j];
    }
};

using Impl = KernelTemplates<Avx2>;
// The fields are in the order Kernels declares them, and kernels_avx512 starts from a copy of this
// table.
constexpr Kernels kAvx2{"avx2+fma",           Impl::gemv,   Impl::gemv_half,   Impl::gru_update,
                        Impl::sigmoid_in_place, Impl::fft256, Impl::real_fft256, Impl::real_inverse_fft256,
                        Impl::eq_cascade};

}  // namespace

const Kernels& kernels_avx2() { return kAvx2; }

}  // namespace nrx
