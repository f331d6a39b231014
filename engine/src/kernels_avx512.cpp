// The network and EQ kernels for CPUs with AVX-512F: 16 lanes (eight EQ sections side by side),
// 32 registers and a half-precision widening of 16 weights per instruction. Built with -mavx512f -mavx2 -mfma -mf16c (and, on MinGW,
// unaligned vector moves for stack spills).
// GCC 12's AVX-512 intrinsics leave "undefined" vectors uninitialised on purpose and then warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "kernel_templates.h"
#include "kernels.h"

namespace nrx {
namespace {

struct Avx512 {
    using v = __m512;
    using vi = __m512i;
    static constexpr int width = 16;
    // One stream: 16 rows reduce into one vector. Two streams: 8 rows, 16 accumulators.
    static constexpr int one_stream_rows = 16, two_stream_rows = 8;
    static v load(const float* p) { return _mm512_loadu_ps(p); }
    static v in_register(v a) {
        __asm__("" : "+v"(a));
        return a;
    }
    static void store(float* p, v a) { _mm512_storeu_ps(p, a); }
    static v load_half(const uint16_t* p) { return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
    static float widen(uint16_t h) { return _cvtsh_ss(h); }
    static v set1(float f) { return _mm512_set1_ps(f); }
    static v add(v a, v b) { return _mm512_add_ps(a, b); }
    static v sub(v a, v b) { return _mm512_sub_ps(a, b); }
    static v mul(v a, v b) { return _mm512_mul_ps(a, b); }
    static v div(v a, v b) { return _mm512_div_ps(a, b); }
    static v madd(v a, v b, v c) { return _mm512_fmadd_ps(a, b, c); }
    // Bitwise operations through the integer forms, which AVX-512F has.
    static vi bits(v a) { return _mm512_castps_si512(a); }
    static v and_(v a, v b) { return _mm512_castsi512_ps(_mm512_and_si512(bits(a), bits(b))); }
    static v andnot(v a, v b) { return _mm512_castsi512_ps(_mm512_andnot_si512(bits(a), bits(b))); }
    static v or_(v a, v b) { return _mm512_castsi512_ps(_mm512_or_si512(bits(a), bits(b))); }
    static v xor_(v a, v b) { return _mm512_castsi512_ps(_mm512_xor_si512(bits(a), bits(b))); }
    // Comparisons give all-ones lanes, as the templates' selects expect.
    static v lanes(__mmask16 m) { return _mm512_castsi512_ps(_mm512_maskz_set1_epi32(m, -1)); }
    static v cmp_ge(v a, v b) { return lanes(_mm512_cmp_ps_mask(a, b, _CMP_GE_OQ)); }
    static v cmp_gt(v a, v b) { return lanes(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ)); }
    static v cmp_lt(v a, v b) { return lanes(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ)); }
    static v cmp_ne_self(v a) { return lanes(_mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q)); }
    static vi neg_trunc_half(v x) {
        return _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_cvttps_epi32(_mm512_sub_ps(_mm512_set1_ps(0.5f), x)));
    }
    static v from_int(vi n) { return _mm512_cvtepi32_ps(n); }
    static v pow2(vi n) {
        return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(n, _mm512_set1_epi32(127)), 23));
    }
    static v last_slot(float left, float right) {
        return _mm512_maskz_mov_ps(0xC000, _mm512_setr_ps(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, left, right));
    }
    static v shift_slots(v previous, v current) {
        return _mm512_castsi512_ps(_mm512_alignr_epi32(bits(current), bits(previous), 14));
    }
    // Lane j of the result is the sum of acc[j]'s lanes, with q the four groups of four lanes:
    // ((q0+q2) + (q1+q3)) lane by lane, then (l0+l2) + (l1+l3) of the four sums.
    static void reduce(const v* acc, int count, float* out) {
        v a[16], b[8], c[4], d[2];
        for (int j = 0; j < 16; ++j) a[j] = acc[j < count ? j : 0];
        // [x.q0 x.q1 | y.q2 y.q3] + [x.q2 x.q3 | y.q0 y.q1]: a blend and one shuffle per add.
        for (int i = 0; i < 8; ++i)
            b[i] = _mm512_add_ps(_mm512_mask_blend_ps(0xFF00, a[2 * i], a[2 * i + 1]),
                                 _mm512_shuffle_f32x4(a[2 * i], a[2 * i + 1], _MM_SHUFFLE(1, 0, 3, 2)));
        for (int i = 0; i < 4; ++i)
            c[i] = _mm512_add_ps(_mm512_shuffle_f32x4(b[2 * i], b[2 * i + 1], _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm512_shuffle_f32x4(b[2 * i], b[2 * i + 1], _MM_SHUFFLE(3, 1, 3, 1)));
        for (int i = 0; i < 2; ++i)
            d[i] = _mm512_add_ps(_mm512_unpacklo_ps(c[2 * i], c[2 * i + 1]), _mm512_unpackhi_ps(c[2 * i], c[2 * i + 1]));
        const v e = _mm512_add_ps(_mm512_shuffle_ps(d[0], d[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                  _mm512_shuffle_ps(d[0], d[1], _MM_SHUFFLE(3, 2, 3, 2)));
        // Lane 4q + k of e holds the sum of acc[4k + q].
        const vi order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        _mm512_mask_storeu_ps(out, static_cast<__mmask16>((1u << count) - 1), _mm512_permutexvar_ps(order, e));
    }
};

using Impl = KernelTemplates<Avx512>;

}  // namespace

// The AVX2 table with the network and EQ kernels replaced; the transform stays the AVX2 one. The
// EQ wavefront does the same arithmetic in every width, so every table gives the same transform
// and EQ results.
const Kernels& kernels_avx512() {
    static const Kernels table = [] {
        Kernels k = kernels_avx2();
        k.name = "avx512";
        k.gemv = Impl::gemv;
        k.gemv_half = Impl::gemv_half;
        k.gru_update = Impl::gru_update;
        k.sigmoid = Impl::sigmoid_in_place;
        k.eq_cascade = Impl::eq_cascade;
        return k;
    }();
    return table;
}

}  // namespace nrx
