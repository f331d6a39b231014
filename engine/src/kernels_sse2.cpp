// The kernels for every x86-64 CPU (SSE2).
#include <emmintrin.h>

#include "kernel_templates.h"
#include "kernels.h"

namespace nrx {
namespace {

// The vector traits that KernelTemplates<Sse2> is built on, with four floats in each __m128.
struct Sse2 {
    using v = __m128;
    using vi = __m128i;
    static constexpr int width = 4;
    static constexpr int one_stream_rows = 8, two_stream_rows = 6;
    // Unaligned load, so p needs no 16-byte alignment; store below is unaligned too.
    static v load(const float* p) { return _mm_loadu_ps(p); }
    static v in_register(v a) {
        // The empty asm takes a as a read-write SSE register operand, so the compiler must treat
        // the value as changed and cannot fold or recompute it across this point.
        __asm__("" : "+x"(a));
        return a;
    }
    static void store(float* p, v a) { _mm_storeu_ps(p, a); }
    static v set1(float f) { return _mm_set1_ps(f); }
    static v add(v a, v b) { return _mm_add_ps(a, b); }
    static v sub(v a, v b) { return _mm_sub_ps(a, b); }
    static v mul(v a, v b) { return _mm_mul_ps(a, b); }
    static v div(v a, v b) { return _mm_div_ps(a, b); }
    // A separate multiply and add, each rounded on its own, not a fused multiply-add.
    static v madd(v a, v b, v c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static v and_(v a, v b) { return _mm_and_ps(a, b); }
    // _mm_andnot_ps computes (~a) & b, so the first operand is the one inverted.
    static v andnot(v a, v b) { return _mm_andnot_ps(a, b); }
    static v or_(v a, v b) { return _mm_or_ps(a, b); }
    static v xor_(v a, v b) { return _mm_xor_ps(a, b); }
    static v cmp_ge(v a, v b) { return _mm_cmpge_ps(a, b); }
    static v cmp_gt(v a, v b) { return _mm_cmpgt_ps(a, b); }
    static v cmp_lt(v a, v b) { return _mm_cmplt_ps(a, b); }
    // A lane compares unequal to itself only when it is NaN, so the mask is all ones exactly on
    // NaN lanes.
    static v cmp_ne_self(v a) { return _mm_cmpneq_ps(a, a); }
    static vi neg_trunc_half(v x) {
        // Computes -trunc(0.5 - x) per lane. For x = 2.3: 0.5 - 2.3 = -1.8, truncated to -1,
        // negated to 1.
        return _mm_sub_epi32(_mm_setzero_si128(), _mm_cvttps_epi32(_mm_sub_ps(_mm_set1_ps(0.5f), x)));
    }
    static v from_int(vi n) { return _mm_cvtepi32_ps(n); }
    // Writes n + 127 into the exponent field to build 2^n, valid for n in -126..127. For n = 3:
    // 130 << 23 is the bit pattern of 8.0f.
    static v pow2(vi n) { return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23)); }
    template <int imm>
    static v shuffle(v a, v b) { return _mm_shuffle_ps(a, b, imm); }
    static v unpacklo(v a, v b) { return _mm_unpacklo_ps(a, b); }
    static v unpackhi(v a, v b) { return _mm_unpackhi_ps(a, b); }
    static v broadcast4(const float* p) { return _mm_loadu_ps(p); }
    // At four lanes the whole vector is the four floats, so the count argument is not used.
    static void store4(float* p, v a, int) { _mm_storeu_ps(p, a); }
    static v reverse(v a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
    static v last_slot(float left, float right) { return _mm_setr_ps(0.0f, 0.0f, left, right); }
    // Result lanes are previous[2], previous[3], current[0], current[1], which moves the pairs
    // along by one left/right slot.
    static v shift_slots(v previous, v current) { return _mm_shuffle_ps(previous, current, _MM_SHUFFLE(1, 0, 3, 2)); }
    // Lane j of the result is ((a_j[0] + a_j[1]) + a_j[2]) + a_j[3].
    static void reduce(const v* acc, int count, float* out) {
        v a0 = acc[0];
        // Missing accumulators repeat acc[0] so the transpose has four inputs; their sums land in
        // lanes count and above, which the copy loop skips.
        v a1 = count > 1 ? acc[1] : a0;
        v a2 = count > 2 ? acc[2] : a0;
        v a3 = count > 3 ? acc[3] : a0;
        // After the transpose, a_k holds element k of every accumulator, so adding the four
        // vectors gives each accumulator's horizontal sum in its own lane.
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        alignas(16) float sums[4];
        _mm_store_ps(sums, _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a1), a2), a3));
        for (int j = 0; j < count; ++j) out[j] = sums[j];
    }
};

using Impl = KernelTemplates<Sse2>;
// The null entry is a kernel this table lacks; product in network.cpp checks gemv_half for null
// and then uses gemv on the arena.
constexpr Kernels kSse2{"sse2", Impl::gemv, nullptr, Impl::gru_update, Impl::sigmoid_in_place, Impl::fft256,
                        Impl::real_fft256, Impl::real_inverse_fft256, Impl::eq_cascade};

}  // namespace

// Returns a namespace-scope constant, so the reference stays valid for the whole program.
const Kernels& kernels_sse2() { return kSse2; }

}  // namespace nrx
