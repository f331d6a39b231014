// The hop's kernels (matrix-vector product, activations, the 256-point transform and the EQ
// cascade), written once against an instruction-set type `V` that each kernel file supplies
// (SSE2, AVX2+FMA or AVX-512). Included only by the kernel files; everything here sits in an anonymous
// namespace, so each file gets its own copy compiled for its own instruction set and the SSE2
// build never runs an AVX instruction.
//
// V provides: v (the vector type), width, load, store, set1, add, sub, mul, div, madd (a*b+c),
// and_, andnot (~a & b), or_, xor_, cmp_ge, cmp_gt, cmp_lt, cmp_ne_self (true for NaN),
// neg_trunc_half (the integers -trunc(0.5 - x)), from_int, pow2 (2^n from integers), reduce
// (lane sums of up to `width` accumulators, always in the same order), and for the transform,
// which works on groups of four lanes: shuffle<imm>, unpacklo, unpackhi (all within each group),
// broadcast4 (four floats into every group), store4 (one group to memory) and reverse (the lanes
// in reverse order, across the whole vector); for the EQ,
// which keeps a section's left and right sample in two neighbouring lanes: last_slot (a left
// and right sample into the last pair of lanes) and shift_slots (the last pair of one vector,
// then all but the last pair of the next). For the matrix-vector product: one_stream_rows and
// two_stream_rows (rows per block), in_register (the value, kept in a register rather than
// re-read from memory by each use), and where the table reads half-precision weights,
// load_half (width halves widened) and widen (one half).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eq.h"
#include "fft.h"
#include "kernels.h"
#include "model_format.h"

namespace {

template <class V>
struct KernelTemplates {
    using v = typename V::v;

    // ---- matrix-vector products ----
    // Each row's first vector_columns(columns) products are summed in vector lanes and the lanes
    // reduced in a fixed order; then, vectorised across rows, the remaining columns' products and
    // the bias are added one at a time. Both weight sources below give the same values to the
    // same arithmetic, so reading the half copy gives bit for bit what reading the arena gives.

    // Where row r's weights are. The network's shapes get the row stride and the vector part as
    // constants (0: known only at run time), so row addresses need no arithmetic in the loop.
    template <uint32_t kStride, uint32_t kVectorPart>
    struct Layout {
        uint32_t run_stride, run_vector_part;
        uint32_t stride() const { return kStride ? kStride : run_stride; }
        uint32_t vector_part() const { return kVectorPart ? kVectorPart : run_vector_part; }
    };

    // The f32 arena: row-major [rows][columns].
    template <uint32_t kStride, uint32_t kVectorPart>
    struct FloatRows : Layout<kStride, kVectorPart> {
        const float* W;
        using Element = float;
        const float* row(uint32_t r) const { return W + static_cast<size_t>(r) * this->stride(); }
        static v load(const float* p) { return V::load(p); }
        float rest(uint32_t r, uint32_t c) const { return row(r)[c]; }
        v rest_vector(uint32_t r, uint32_t c) const {
            alignas(64) float column[V::width];
            for (int k = 0; k < V::width; ++k) column[k] = rest(r + k, c);
            return V::load(column);
        }
    };

    // The half-precision copy: the vector columns row by row, then the rest column by column.
    template <uint32_t kVectorPart>
    struct HalfRows : Layout<kVectorPart, kVectorPart> {
        const uint16_t* W;
        uint32_t rows;
        using Element = uint16_t;
        const uint16_t* row(uint32_t r) const { return W + static_cast<size_t>(r) * this->stride(); }
        static v load(const uint16_t* p) { return V::load_half(p); }
        const uint16_t* rest_at(uint32_t r, uint32_t c) const {
            const uint32_t vector_part = this->vector_part();
            return W + static_cast<size_t>(rows) * vector_part + static_cast<size_t>(c - vector_part) * rows + r;
        }
        float rest(uint32_t r, uint32_t c) const { return V::widen(*rest_at(r, c)); }
        v rest_vector(uint32_t r, uint32_t c) const { return V::load_half(rest_at(r, c)); }
    };

    // The vector-lane sums of rows r0 .. r0+R-1 for S streams into y: each chunk of weights is
    // loaded once and applied to every stream, with S x R independent accumulators.
    template <int S, int R, class Rows>
    static void row_block(const Rows& w, const float* const x[S], float* const y[S], uint32_t r0) {
        v acc[S][R];
        for (int s = 0; s < S; ++s)
            for (int j = 0; j < R; ++j) acc[s][j] = V::set1(0.0f);
        const typename Rows::Element* block = w.row(r0);
        const size_t stride = w.stride();
        const uint32_t vector_part = w.vector_part();
        for (uint32_t c = 0; c < vector_part; c += V::width) {
            v xv[S];
            for (int s = 0; s < S; ++s) xv[s] = V::load(x[s] + c);
            for (int j = 0; j < R; ++j) {
                // In a register: folded into each stream's multiply-add, it would be loaded S times.
                const v wv = S > 1 ? V::in_register(Rows::load(block + j * stride + c)) : Rows::load(block + j * stride + c);
                for (int s = 0; s < S; ++s) acc[s][j] = V::madd(wv, xv[s], acc[s][j]);
            }
        }
        if constexpr (S == 1 && R <= V::width) {
            V::reduce(acc[0], R, y[0] + r0);
            return;
        }
        constexpr int kSums = S * R;
        alignas(64) float dot[kSums < V::width ? V::width : kSums];
        for (int i = 0; i < kSums; i += V::width)
            V::reduce(&acc[0][0] + i, kSums - i < V::width ? kSums - i : V::width, dot + i);
        for (int s = 0; s < S; ++s) std::memcpy(y[s] + r0, dot + s * R, sizeof(float) * R);
    }

    // y += the remaining columns' products, then y += bias, for every row of one stream.
    template <class Rows>
    static void finish_rows(const Rows& w, uint32_t rows, uint32_t columns, const float* x, const float* bias,
                            float* y) {
        const uint32_t vector_part = w.vector_part();
        uint32_t r = 0;
        for (; r + V::width <= rows; r += V::width) {
            v d = V::load(y + r);
            for (uint32_t c = vector_part; c < columns; ++c) d = V::add(d, V::mul(w.rest_vector(r, c), V::set1(x[c])));
            V::store(y + r, V::add(d, V::load(bias + r)));
        }
        for (; r < rows; ++r) {
            float d = y[r];
            for (uint32_t c = vector_part; c < columns; ++c) d += w.rest(r, c) * x[c];
            y[r] = d + bias[r];
        }
    }

    template <int S, int R, class Rows>
    static void gemv_streams(const Rows& w, uint32_t rows, uint32_t columns, const float* const x[S],
                             const float* bias, float* const y[S]) {
        uint32_t r = 0;
        for (; r + R <= rows; r += R) row_block<S, R>(w, x, y, r);
        for (; r < rows; ++r) row_block<S, 1>(w, x, y, r);
        for (int s = 0; s < S; ++s) finish_rows(w, rows, columns, x[s], bias, y[s]);
    }

    // One stream in blocks of one_stream_rows rows, two streams in blocks of two_stream_rows.
    template <class Rows>
    static void gemv_rows(const Rows& w, uint32_t rows, uint32_t columns, const float* x1, const float* x2,
                          const float* bias, float* y1, float* y2) {
        if (x2) {
            const float* const x[2] = {x1, x2};
            float* const y[2] = {y1, y2};
            gemv_streams<2, V::two_stream_rows>(w, rows, columns, x, bias, y);
        } else {
            const float* const x[1] = {x1};
            float* const y[1] = {y1};
            gemv_streams<1, V::one_stream_rows>(w, rows, columns, x, bias, y);
        }
    }

    // Every network matrix has kHidden columns but the first layer's input one, which has one more.
    static void gemv(const float* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2,
                     const float* bias, float* y1, float* y2) {
        const uint32_t vector_part = nrx::vector_columns(columns);
        if (columns == nrx::kHidden) {
            gemv_rows(FloatRows<nrx::kHidden, nrx::kHidden>{{0, 0}, W}, rows, columns, x1, x2, bias, y1, y2);
        } else if (columns == nrx::kHidden + 1) {
            gemv_rows(FloatRows<nrx::kHidden + 1, nrx::kHidden>{{0, 0}, W}, rows, columns, x1, x2, bias, y1, y2);
        } else {
            gemv_rows(FloatRows<0, 0>{{columns, vector_part}, W}, rows, columns, x1, x2, bias, y1, y2);
        }
    }

    static void gemv_half(const uint16_t* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2,
                          const float* bias, float* y1, float* y2) {
        const uint32_t vector_part = nrx::vector_columns(columns);
        if (vector_part == nrx::kHidden) {
            gemv_rows(HalfRows<nrx::kHidden>{{0, 0}, W, rows}, rows, columns, x1, x2, bias, y1, y2);
        } else {
            gemv_rows(HalfRows<0>{{vector_part, vector_part}, W, rows}, rows, columns, x1, x2, bias, y1, y2);
        }
    }

    // ---- fft256: the same radix-2 butterflies, two or three stages per pass over the data ----

    static constexpr int kGroups = V::width / 4;  // 8-point blocks side by side in one register

    // (br + j bi)(wc + j ws), lane by lane.
    static void cmul(v br, v bi, v wc, v ws, v& tr, v& ti) {
        tr = V::sub(V::mul(br, wc), V::mul(bi, ws));
        ti = V::add(V::mul(br, ws), V::mul(bi, wc));
    }

    static void transpose4(v& a, v& b, v& c, v& d) {
        const v t0 = V::unpacklo(a, b), t1 = V::unpacklo(c, d), t2 = V::unpackhi(a, b), t3 = V::unpackhi(c, d);
        a = V::template shuffle<_MM_SHUFFLE(1, 0, 1, 0)>(t0, t1);
        b = V::template shuffle<_MM_SHUFFLE(3, 2, 3, 2)>(t0, t1);
        c = V::template shuffle<_MM_SHUFFLE(1, 0, 1, 0)>(t2, t3);
        d = V::template shuffle<_MM_SHUFFLE(3, 2, 3, 2)>(t2, t3);
    }

    // Twiddles of spans 2, 4 and 8 for four consecutive points, and the sign masks that turn
    // a + t into a - t in the lanes of a butterfly's second output (flipping a sign is exact).
    struct SmallSpans {
        v c2, s2, c4, s4, c8, s8, negate_odd, negate_high;
        explicit SmallSpans(const nrx::FftTables& t) {
            const float c4_[4] = {t.cos_table[0], t.cos_table[64], t.cos_table[0], t.cos_table[64]};
            const float s4_[4] = {t.sin_table[0], t.sin_table[64], t.sin_table[0], t.sin_table[64]};
            const float odd[4] = {0.f, -0.f, 0.f, -0.f}, high[4] = {0.f, 0.f, -0.f, -0.f};
            c2 = V::set1(t.cos_table[0]);
            s2 = V::set1(t.sin_table[0]);
            c4 = V::broadcast4(c4_);
            s4 = V::broadcast4(s4_);
            c8 = V::broadcast4(t.stage_cos + nrx::fft_stage_offset(8));
            s8 = V::broadcast4(t.stage_sin + nrx::fft_stage_offset(8));
            negate_odd = V::broadcast4(odd);
            negate_high = V::broadcast4(high);
        }
    };

    // Spans 2 and 4 on each group of four consecutive points.
    static void spans_2_and_4(const SmallSpans& k, v& xr, v& xi) {
        constexpr int kOdd = _MM_SHUFFLE(3, 3, 1, 1), kEven = _MM_SHUFFLE(2, 2, 0, 0);
        constexpr int kHigh = _MM_SHUFFLE(3, 2, 3, 2), kLow = _MM_SHUFFLE(1, 0, 1, 0);
        v tr, ti;
        // (x0, x1) -> (x0 + w x1, x0 - w x1)
        cmul(V::template shuffle<kOdd>(xr, xr), V::template shuffle<kOdd>(xi, xi), k.c2, k.s2, tr, ti);
        xr = V::add(V::template shuffle<kEven>(xr, xr), V::xor_(tr, k.negate_odd));
        xi = V::add(V::template shuffle<kEven>(xi, xi), V::xor_(ti, k.negate_odd));
        // (x0, x1, x2, x3) -> (x0 + w0 x2, x1 + w1 x3, x0 - w0 x2, x1 - w1 x3)
        cmul(V::template shuffle<kHigh>(xr, xr), V::template shuffle<kHigh>(xi, xi), k.c4, k.s4, tr, ti);
        xr = V::add(V::template shuffle<kLow>(xr, xr), V::xor_(tr, k.negate_high));
        xi = V::add(V::template shuffle<kLow>(xi, xi), V::xor_(ti, k.negate_high));
    }

    // Rows r[0..3] of the input seen as 8 rows of 32, at columns c0..: after the transpose,
    // out[j] holds in group g the four rows of column c0 + 4g + j.
    static void gather_columns(const float* x, int c0, const int r[4], v out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = V::load(x + 32 * r[i] + c0);
        transpose4(out[0], out[1], out[2], out[3]);
    }

    // Bit reversal and spans 2, 4 and 8. Output point 8q + t is input 32 rev3(t) + rev5(q):
    // block q is column rev5(q) of the rows in the order 0, 4, 2, 6 (points 0..3) and
    // 1, 5, 3, 7 (points 4..7), so transposes do the permutation.
    static void fft_first_stages(const nrx::FftTables& t, const float* re, const float* im, float* out_re,
                                 float* out_im) {
        static constexpr int kLowRows[4] = {0, 4, 2, 6}, kHighRows[4] = {1, 5, 3, 7};
        const SmallSpans k(t);
        for (int c0 = 0; c0 < 32; c0 += V::width) {
            v lr[4], li[4], hr[4], hi[4];
            gather_columns(re, c0, kLowRows, lr);
            gather_columns(im, c0, kLowRows, li);
            gather_columns(re, c0, kHighRows, hr);
            gather_columns(im, c0, kHighRows, hi);
            for (int j = 0; j < 4; ++j) {
                spans_2_and_4(k, lr[j], li[j]);
                spans_2_and_4(k, hr[j], hi[j]);
                v tr, ti;  // span 8: points k and k + 4 of the block
                cmul(hr[j], hi[j], k.c8, k.s8, tr, ti);
                const v r0 = V::add(lr[j], tr), i0 = V::add(li[j], ti), r1 = V::sub(lr[j], tr), i1 = V::sub(li[j], ti);
                for (int g = 0; g < kGroups; ++g) {
                    const int at = 8 * t.block_order[c0 + 4 * g + j];
                    V::store4(out_re + at, r0, g);
                    V::store4(out_im + at, i0, g);
                    V::store4(out_re + at + 4, r1, g);
                    V::store4(out_im + at + 4, i1, g);
                }
            }
        }
    }

    // Spans m and 2m of an N-point transform: points a, b = a + m/2, c = a + m, d = a + 3m/2 of
    // each group of 2m. A span's twiddles do not depend on N.
    template <int N>
    static void fft_two_stages(const nrx::FftTables& t, float* re, float* im, int m) {
        const int q = m / 2;
        const float* c1 = t.stage_cos + nrx::fft_stage_offset(m);
        const float* s1 = t.stage_sin + nrx::fft_stage_offset(m);
        const float* c2 = t.stage_cos + nrx::fft_stage_offset(2 * m);
        const float* s2 = t.stage_sin + nrx::fft_stage_offset(2 * m);
        for (int g = 0; g < N; g += 2 * m) {
            for (int k = 0; k < q; k += V::width) {
                float* const p[4] = {re + g + k, re + g + k + q, re + g + k + m, re + g + k + m + q};
                float* const pi[4] = {im + g + k, im + g + k + q, im + g + k + m, im + g + k + m + q};
                const v w1c = V::load(c1 + k), w1s = V::load(s1 + k);
                v tr, ti;
                const v ar = V::load(p[0]), ai = V::load(pi[0]), cr = V::load(p[2]), ci = V::load(pi[2]);
                cmul(V::load(p[1]), V::load(pi[1]), w1c, w1s, tr, ti);
                const v a1r = V::add(ar, tr), a1i = V::add(ai, ti), b1r = V::sub(ar, tr), b1i = V::sub(ai, ti);
                cmul(V::load(p[3]), V::load(pi[3]), w1c, w1s, tr, ti);
                const v c1r = V::add(cr, tr), c1i = V::add(ci, ti), d1r = V::sub(cr, tr), d1i = V::sub(ci, ti);
                cmul(c1r, c1i, V::load(c2 + k), V::load(s2 + k), tr, ti);
                V::store(p[0], V::add(a1r, tr));
                V::store(pi[0], V::add(a1i, ti));
                V::store(p[2], V::sub(a1r, tr));
                V::store(pi[2], V::sub(a1i, ti));
                cmul(d1r, d1i, V::load(c2 + k + q), V::load(s2 + k + q), tr, ti);
                V::store(p[1], V::add(b1r, tr));
                V::store(pi[1], V::add(b1i, ti));
                V::store(p[3], V::sub(b1r, tr));
                V::store(pi[3], V::sub(b1i, ti));
            }
        }
    }

    // Span 256, from the work arrays into the caller's.
    static void fft_last_stage(const nrx::FftTables& t, const float* re, const float* im, float* out_re,
                               float* out_im) {
        const float* c = t.stage_cos + nrx::fft_stage_offset(256);
        const float* s = t.stage_sin + nrx::fft_stage_offset(256);
        for (int k = 0; k < 128; k += V::width) {
            v tr, ti;
            cmul(V::load(re + k + 128), V::load(im + k + 128), V::load(c + k), V::load(s + k), tr, ti);
            const v ar = V::load(re + k), ai = V::load(im + k);
            V::store(out_re + k, V::add(ar, tr));
            V::store(out_im + k, V::add(ai, ti));
            V::store(out_re + k + 128, V::sub(ar, tr));
            V::store(out_im + k + 128, V::sub(ai, ti));
        }
    }

    static void fft256(const nrx::FftTables& t, float* re, float* im) {
        float work_re[nrx::kFftPoints], work_im[nrx::kFftPoints];
        fft_first_stages(t, re, im, work_re, work_im);
        fft_two_stages<256>(t, work_re, work_im, 16);
        fft_two_stages<256>(t, work_re, work_im, 64);
        fft_last_stage(t, work_re, work_im, re, im);
    }

    // ---- the 256-point transform of a real frame, through one 128-point complex transform ----
    // With z[n] = x[2n] + j x[2n+1], Z its 128-point transform and W = e^(-j 2 pi / 256):
    // X[k] = E[k] + W^k O[k], X[128 - k] = conj(E[k] - W^k O[k]), where
    // E[k] = (Z[k] + conj Z[128 - k]) / 2 and O[k] = (Z[k] - conj Z[128 - k]) / 2j, Z[128] = Z[0].
    // Bin k pairs with bin 128 - k, so one side of every pair is read and written reversed.

    static constexpr int kHalf = nrx::kFftPoints / 2;
    // Work arrays of the half-size transform with room for the reversed reads that reach index
    // 128 (Z[128] = Z[0]) and for the one write there.
    static constexpr int kHalfWork = kHalf + V::width;

    static v negate(v a) { return V::xor_(a, V::set1(-0.0f)); }

    // Where the half-size transform reads its input: row r (of 8 rows of 16 columns) at columns
    // from c0 on, with lane l holding column column(c0, l).
    struct ComplexHalfRows {  // a complex sequence in two arrays
        const float* re;
        const float* im;
        void load(int r, int c0, v& out_re, v& out_im) const {
            out_re = V::load(re + 16 * r + c0);
            out_im = V::load(im + 16 * r + c0);
        }
        static int column(int c0, int lane) { return c0 + lane; }
    };
    struct PairedRealHalfRows {  // x[2n] + j x[2n+1] of a real frame x
        const float* x;
        // The even/odd split works within groups of four lanes: group g gets the columns
        // c0 + 2g and c0 + 2g + 1 of the first load and the same columns width/2 further on.
        void load(int r, int c0, v& out_re, v& out_im) const {
            const float* row = x + 2 * (16 * r + c0);
            const v a = V::load(row), b = V::load(row + V::width);
            out_re = V::template shuffle<_MM_SHUFFLE(2, 0, 2, 0)>(a, b);
            out_im = V::template shuffle<_MM_SHUFFLE(3, 1, 3, 1)>(a, b);
        }
        static int column(int c0, int lane) {
            const int g = lane / 4, j = lane % 4;
            return c0 + 2 * g + (j & 1) + (j >= 2 ? V::width / 2 : 0);
        }
    };

    // (a, b) -> (a + b, a - b) and (a, b) -> (a + b w, a - b w) for w = -j (a swap and a sign).
    static void butterfly(v& ar, v& ai, v& br, v& bi) {
        const v tr = br, ti = bi;
        br = V::sub(ar, tr);
        bi = V::sub(ai, ti);
        ar = V::add(ar, tr);
        ai = V::add(ai, ti);
    }
    static void butterfly_minus_j(v& ar, v& ai, v& br, v& bi) {
        const v tr = bi, ti = negate(br);
        br = V::sub(ar, tr);
        bi = V::sub(ai, ti);
        ar = V::add(ar, tr);
        ai = V::add(ai, ti);
    }
    static void butterfly_twiddle(v& ar, v& ai, v& br, v& bi, float wc, float ws) {
        v tr, ti;
        cmul(br, bi, V::set1(wc), V::set1(ws), tr, ti);
        br = V::sub(ar, tr);
        bi = V::sub(ai, ti);
        ar = V::add(ar, tr);
        ai = V::add(ai, ti);
    }

    // Bit reversal and spans 2, 4 and 8 of the 128-point transform. Output point 8q + t is input
    // 16 rev3(t) + rev4(q): with the input seen as 8 rows of 16, each lane runs the 8-point
    // block of one column (rows in the order rev3(t)) with plain vertical arithmetic; two
    // transposes then turn lanes into blocks. The twiddles 1 and -j of spans 2, 4 and 8 take no
    // multiplication; rev4(q) is block_order's 5-bit reversal shifted right by one (q < 16).
    template <class Rows>
    static void half_first_stages(const nrx::FftTables& t, const Rows& rows, float* out_re, float* out_im) {
        static constexpr int kRowOfPoint[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int c0 = 0; c0 < 16; c0 += V::width) {
            v pr[8], pi[8];  // point p of the blocks of this lane's columns
            for (int p = 0; p < 8; ++p) rows.load(kRowOfPoint[p], c0, pr[p], pi[p]);
            for (int p = 0; p < 8; p += 2) butterfly(pr[p], pi[p], pr[p + 1], pi[p + 1]);
            for (int p = 0; p < 8; p += 4) {
                butterfly(pr[p], pi[p], pr[p + 2], pi[p + 2]);
                butterfly_minus_j(pr[p + 1], pi[p + 1], pr[p + 3], pi[p + 3]);
            }
            butterfly(pr[0], pi[0], pr[4], pi[4]);
            butterfly_twiddle(pr[1], pi[1], pr[5], pi[5], t.cos_table[32], t.sin_table[32]);
            butterfly_minus_j(pr[2], pi[2], pr[6], pi[6]);
            butterfly_twiddle(pr[3], pi[3], pr[7], pi[7], t.cos_table[96], t.sin_table[96]);
            transpose4(pr[0], pr[1], pr[2], pr[3]);
            transpose4(pi[0], pi[1], pi[2], pi[3]);
            transpose4(pr[4], pr[5], pr[6], pr[7]);
            transpose4(pi[4], pi[5], pi[6], pi[7]);
            for (int j = 0; j < 4; ++j) {
                for (int g = 0; g < kGroups; ++g) {
                    const int at = 8 * (t.block_order[Rows::column(c0, 4 * g + j)] >> 1);
                    V::store4(out_re + at, pr[j], g);
                    V::store4(out_im + at, pi[j], g);
                    V::store4(out_re + at + 4, pr[4 + j], g);
                    V::store4(out_im + at + 4, pi[4 + j], g);
                }
            }
        }
    }

    // x[256] -> bins 0..128 of X in re and im; x may be re.
    static void real_fft256(const nrx::FftTables& t, const float* x, float* re, float* im) {
        alignas(32) float zr[kHalfWork], zi[kHalfWork];
        half_first_stages(t, PairedRealHalfRows{x}, zr, zi);
        fft_two_stages<kHalf>(t, zr, zi, 16);
        fft_two_stages<kHalf>(t, zr, zi, 64);
        zr[kHalf] = zr[0];
        zi[kHalf] = zi[0];
        const v half = V::set1(0.5f);
        for (int k = 0; k < kHalf / 2; k += V::width) {
            const int mirror = kHalf + 1 - k - V::width;  // bins 128 - k, lowest first
            const v a = V::load(zr + k), b = V::load(zi + k);
            const v c = V::reverse(V::load(zr + mirror)), d = V::reverse(V::load(zi + mirror));
            const v er = V::add(a, c), ei = V::sub(b, d), o_r = V::add(b, d), o_i = V::sub(c, a);
            v tr, ti;
            cmul(o_r, o_i, V::load(t.cos_table + k), V::load(t.sin_table + k), tr, ti);
            V::store(re + k, V::mul(half, V::add(er, tr)));
            V::store(im + k, V::mul(half, V::add(ei, ti)));
            V::store(re + mirror, V::reverse(V::mul(half, V::sub(er, tr))));
            V::store(im + mirror, V::reverse(V::mul(half, V::sub(ti, ei))));
        }
        // Bin 64 is its own partner: the same arithmetic with c = a and d = b.
        const float a = zr[64], b = zi[64];
        const float er = a + a, ei = b - b, o_r = b + b, o_i = a - a;
        const float wc = t.cos_table[64], ws = t.sin_table[64];
        re[64] = 0.5f * (er + (o_r * wc - o_i * ws));
        im[64] = 0.5f * (ei + (o_r * ws + o_i * wc));
    }

    // Bins 0..128 of a real frame's spectrum, the imaginary parts of bins 0 and 128 taken as 0,
    // to the unscaled inverse transform of its conjugate-symmetric completion: 256 x[n] in x[n].
    // x may be re or im. The half-size inverse is the forward transform of the conjugate.
    static void real_inverse_fft256(const nrx::FftTables& t, const float* re, const float* im, float* x) {
        alignas(32) float yr[kHalfWork], yi[kHalfWork];
        // Z'[k] = F + j G with F = X[k] + conj X[128 - k], G = (X[k] - conj X[128 - k]) conj(W^k);
        // Z'[128 - k] = conj F + j conj G. yr, yi receive conj Z'.
        for (int k = 0; k < kHalf / 2; k += V::width) {
            const int mirror = kHalf + 1 - k - V::width;
            const v a = V::load(re + k), b = V::load(im + k);
            const v c = V::reverse(V::load(re + mirror)), d = V::reverse(V::load(im + mirror));
            const v fr = V::add(a, c), fi = V::sub(b, d), dr = V::sub(a, c), di = V::add(b, d);
            const v wc = V::load(t.cos_table + k), ws = V::load(t.sin_table + k);
            const v gr = V::add(V::mul(dr, wc), V::mul(di, ws)), gi = V::sub(V::mul(di, wc), V::mul(dr, ws));
            V::store(yr + k, V::sub(fr, gi));
            V::store(yi + k, negate(V::add(fi, gr)));
            V::store(yr + mirror, V::reverse(V::add(fr, gi)));
            V::store(yi + mirror, V::reverse(V::sub(fi, gr)));
        }
        {
            const float a = re[64], b = im[64];
            const float fr = a + a, fi = b - b, dr = a - a, di = b + b;
            const float wc = t.cos_table[64], ws = t.sin_table[64];
            const float gr = dr * wc + di * ws, gi = di * wc - dr * ws;
            yr[64] = fr - gi;
            yi[64] = -(fi + gr);
        }
        // Bins 0 and 128 enter as real whatever the arrays hold: Z'[0] = (X[0] + X[128]) + j (X[0] - X[128]).
        yr[0] = re[0] + re[kHalf];
        yi[0] = -(re[0] - re[kHalf]);
        alignas(32) float zr[kHalfWork], zi[kHalfWork];
        half_first_stages(t, ComplexHalfRows{yr, yi}, zr, zi);
        fft_two_stages<kHalf>(t, zr, zi, 16);
        fft_two_stages<kHalf>(t, zr, zi, 64);
        // x[2n] = Re, x[2n + 1] = -Im: the conjugate back, interleaved.
        for (int n = 0; n < kHalf; n += V::width) {
            const v r = V::load(zr + n), i = negate(V::load(zi + n));
            const v lo = V::unpacklo(r, i), hi = V::unpackhi(r, i);
            for (int g = 0; g < kGroups; ++g) {
                V::store4(x + 2 * n + 8 * g, lo, g);
                V::store4(x + 2 * n + 8 * g + 4, hi, g);
            }
        }
    }

    // ---- EQ: the active sections as a wavefront ----
    // Section s of the list handles sample i - s at step i, so every section of a step works on
    // its own sample and all of them run side by side; each one sees exactly the samples, in the
    // order and with the arithmetic of a sample-by-sample cascade. While the wave fills and
    // drains, sections outside their samples keep their states.

    static constexpr int kSlots = V::width / 2;  // sections per vector
    static constexpr int kMaxVectors = (nrx::kEqBands + kSlots - 1) / kSlots;

    enum EqField { kB0, kB1, kB2, kA1, kA2, kS1, kS2, kSlot, kFields };
    using EqLanes = float[kFields][kMaxVectors][V::width];

    // The wave over N vectors of sections, N known at compile time so that every coefficient and
    // state stays in a register from step to step.
    template <int N>
    static void wavefront(EqLanes& lanes, int count, const float* in_left, const float* in_right, float* out_left,
                          float* out_right, uint32_t n) {
        v b0[N], b1[N], b2[N], a1[N], a2[N];
        v s1[N], s2[N], slot_of[N], y[N];
        for (int j = 0; j < N; ++j) {
            b0[j] = V::load(lanes[kB0][j]);
            b1[j] = V::load(lanes[kB1][j]);
            b2[j] = V::load(lanes[kB2][j]);
            a1[j] = V::load(lanes[kA1][j]);
            a2[j] = V::load(lanes[kA2][j]);
            s1[j] = V::load(lanes[kS1][j]);
            s2[j] = V::load(lanes[kS2][j]);
            slot_of[j] = V::load(lanes[kSlot][j]);
            y[j] = V::set1(0.0f);
        }
        const uint32_t last = static_cast<uint32_t>(count - 1);
        const int out_lane = 2 * ((count - 1) % kSlots);  // of the last vector, which holds the last section
        for (uint32_t step = 0; step < n + last; ++step) {
            v carry = step < n ? V::last_slot(in_left[step], in_right[step]) : V::set1(0.0f);
            const bool edge = step < last || step >= n;
            const v newest = V::set1(static_cast<float>(step));
            const v oldest = V::set1(static_cast<float>(static_cast<int64_t>(step) - n + 1));
            for (int j = 0; j < N; ++j) {
                const v x = V::shift_slots(carry, y[j]);
                carry = y[j];
                const v out = V::add(V::mul(b0[j], x), s1[j]);
                v next1 = V::add(V::sub(V::mul(b1[j], x), V::mul(a1[j], out)), s2[j]);
                v next2 = V::sub(V::mul(b2[j], x), V::mul(a2[j], out));
                if (edge) {
                    const v working = V::and_(V::cmp_ge(newest, slot_of[j]), V::cmp_ge(slot_of[j], oldest));
                    next1 = select(working, next1, s1[j]);
                    next2 = select(working, next2, s2[j]);
                }
                s1[j] = next1;
                s2[j] = next2;
                y[j] = out;
            }
            if (step >= last) {
                alignas(32) float result[V::width];
                V::store(result, y[N - 1]);
                out_left[step - last] = result[out_lane];
                out_right[step - last] = result[out_lane + 1];
            }
        }
        for (int j = 0; j < N; ++j) {
            V::store(lanes[kS1][j], s1[j]);
            V::store(lanes[kS2][j], s2[j]);
        }
    }

    template <int N>
    static void wavefront_of(int vectors, EqLanes& lanes, int count, const float* in_left, const float* in_right,
                             float* out_left, float* out_right, uint32_t n) {
        if constexpr (N > 1) {
            if (vectors < N) {
                wavefront_of<N - 1>(vectors, lanes, count, in_left, in_right, out_left, out_right, n);
                return;
            }
        }
        wavefront<N>(lanes, count, in_left, in_right, out_left, out_right, n);
    }

    static void eq_cascade(nrx::SectionSet& set, const float* in_left, const float* in_right, float* out_left,
                           float* out_right, uint32_t n) {
        const int count = static_cast<int>(set.active_count);
        if (count == 0) {
            for (uint32_t i = 0; i < n; ++i) out_left[i] = in_left[i], out_right[i] = in_right[i];
            return;
        }
        const int vectors = (count + kSlots - 1) / kSlots;
        alignas(64) EqLanes lanes = {};
        for (int slot = 0; slot < vectors * kSlots; ++slot) {
            float* at[kFields];
            for (int f = 0; f < kFields; ++f) at[f] = &lanes[f][slot / kSlots][2 * (slot % kSlots)];
            at[kSlot][0] = at[kSlot][1] = static_cast<float>(slot);
            if (slot >= count) continue;
            const int section = set.active[slot];
            const nrx::Biquad& c = set.coeff[section];
            const float values[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
            for (int f = 0; f < 5; ++f) at[f][0] = at[f][1] = values[f];
            for (int ch = 0; ch < 2; ++ch) {
                at[kS1][ch] = set.state[section][0][ch];
                at[kS2][ch] = set.state[section][1][ch];
            }
        }
        wavefront_of<kMaxVectors>(vectors, lanes, count, in_left, in_right, out_left, out_right, n);
        for (int slot = 0; slot < count; ++slot) {
            const int section = set.active[slot];
            for (int ch = 0; ch < 2; ++ch) {
                set.state[section][0][ch] = lanes[kS1][slot / kSlots][2 * (slot % kSlots) + ch];
                set.state[section][1][ch] = lanes[kS2][slot / kSlots][2 * (slot % kSlots) + ch];
            }
        }
    }

    // ---- activations ----

    static v select(v mask, v a, v b) { return V::or_(V::and_(mask, a), V::andnot(mask, b)); }
    static v abs(v x) { return V::andnot(V::set1(-0.0f), x); }

    // e^x for x <= 0 (NaN stays NaN): x = n ln2 + r with |r| <= ln2/2, a polynomial for e^r and
    // an exponent shift for 2^n. Below -87.33 (results under the smallest normal) 0.
    static v exp_nonpositive(v x) {
        const v nan = V::cmp_ne_self(x);
        const v tiny = V::cmp_lt(x, V::set1(-87.33654f));
        const auto n = V::neg_trunc_half(V::mul(x, V::set1(1.44269504088896341f)));
        const v fn = V::from_int(n);
        v r = V::sub(x, V::mul(fn, V::set1(0.693359375f)));
        r = V::sub(r, V::mul(fn, V::set1(-2.12194440e-4f)));
        v p = V::set1(1.9875691500e-4f);
        p = V::madd(p, r, V::set1(1.3981999507e-3f));
        p = V::madd(p, r, V::set1(8.3334519073e-3f));
        p = V::madd(p, r, V::set1(4.1665795894e-2f));
        p = V::madd(p, r, V::set1(1.6666665459e-1f));
        p = V::madd(p, r, V::set1(5.0000001201e-1f));
        p = V::add(V::madd(p, V::mul(r, r), r), V::set1(1.0f));
        // Below -87.33 the exponent field would wrap; those lanes are cleared.
        const v e = V::andnot(tiny, V::mul(p, V::pow2(n)));
        return V::or_(e, nan);  // NaN lanes become all ones, a NaN
    }

    // The split logistic: 1 / (1 + e^-x) for x >= 0, e^x / (1 + e^x) otherwise (and for NaN).
    static v sigmoid(v x) {
        const v e = exp_nonpositive(V::sub(V::set1(0.0f), abs(x)));
        const v d = V::add(V::set1(1.0f), e);
        return V::div(select(V::cmp_ge(x, V::set1(0.0f)), V::set1(1.0f), e), d);  // one division
    }

    // tanh(a) for -20 <= a <= 20, 1 above, -1 below and for NaN. Small |a|: an odd polynomial
    // (no cancellation near 0); otherwise (1 - e^-2|a|) / (1 + e^-2|a|) with the sign of a.
    static v candidate_tanh(v a) {
        const v z = abs(a);
        const v s = V::mul(a, a);
        v p = V::set1(-5.70498872745e-3f);
        p = V::madd(p, s, V::set1(2.06390887954e-2f));
        p = V::madd(p, s, V::set1(-5.37397155531e-2f));
        p = V::madd(p, s, V::set1(1.33314422036e-1f));
        p = V::madd(p, s, V::set1(-3.33332819422e-1f));
        const v small = V::madd(V::mul(p, s), a, a);
        const v e = exp_nonpositive(V::mul(z, V::set1(-2.0f)));
        const v large_magnitude = V::div(V::sub(V::set1(1.0f), e), V::add(V::set1(1.0f), e));
        const v large = V::or_(large_magnitude, V::and_(a, V::set1(-0.0f)));
        v t = select(V::cmp_lt(z, V::set1(0.625f)), small, large);
        t = select(V::cmp_ge(a, V::set1(-20.0f)), t, V::set1(-1.0f));
        return select(V::cmp_gt(a, V::set1(20.0f)), V::set1(1.0f), t);
    }

    // h = (1 - z) n + z h with r, z and n from the gate projections (reset, update, candidate).
    static void gru_update(const float* gi, const float* gh, float* h) {
        for (int k = 0; k < 128; k += V::width) {
            const v r = sigmoid(V::add(V::load(gi + k), V::load(gh + k)));
            const v z = sigmoid(V::add(V::load(gi + 128 + k), V::load(gh + 128 + k)));
            const v n = candidate_tanh(V::add(V::load(gi + 256 + k), V::mul(r, V::load(gh + 256 + k))));
            V::store(h + k, V::add(V::mul(V::sub(V::set1(1.0f), z), n), V::mul(z, V::load(h + k))));
        }
    }

    static void sigmoid_in_place(float* x, uint32_t n) {
        uint32_t i = 0;
        for (; i + V::width <= n; i += V::width) V::store(x + i, sigmoid(V::load(x + i)));
        if (i < n) {
            alignas(32) float tail[V::width] = {};
            for (uint32_t k = i; k < n; ++k) tail[k - i] = x[k];
            V::store(tail, sigmoid(V::load(tail)));
            for (uint32_t k = i; k < n; ++k) x[k] = tail[k - i];
        }
    }
};

}  // namespace
