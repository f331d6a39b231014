// Matrix-vector kernels for CPUs with AVX2 and FMA, chosen at run time. Built with -mavx2 -mfma
// (and, on MinGW, unaligned vector moves for stack spills, which Win64 cannot align to 32 bytes).
#include <immintrin.h>

#include "kernels.h"

namespace nrx {
namespace {

// Lane sums of eight accumulators: lane j = (a_j[0]+a_j[1] + a_j[2]+a_j[3]) + (a_j[4]+a_j[5] + a_j[6]+a_j[7]).
inline __m256 reduce8(const __m256 a[8]) {
    // Pairwise adds within each 128-bit half: t0 holds the adjacent-pair sums of a0 and a1 for
    // elements 0..3 in its low half and for elements 4..7 in its high half.
    const __m256 t0 = _mm256_hadd_ps(a[0], a[1]);
    const __m256 t1 = _mm256_hadd_ps(a[2], a[3]);
    const __m256 t2 = _mm256_hadd_ps(a[4], a[5]);
    const __m256 t3 = _mm256_hadd_ps(a[6], a[7]);
    const __m256 u0 = _mm256_hadd_ps(t0, t1);
    const __m256 u1 = _mm256_hadd_ps(t2, t3);
    // Low halves carry the sums of elements 0..3 of accumulators 0..7, and high halves those of
    // elements 4..7; adding the two 128-bit halves gives lane j's total.
    return _mm256_add_ps(_mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u0, u1, 0x31));
}

// The same sum order as reduce8, for a single accumulator.
inline float reduce1(__m256 a) {
    const __m256 t = _mm256_hadd_ps(a, a);
    const __m256 u = _mm256_hadd_ps(t, t);
    return _mm_cvtss_f32(_mm_add_ps(_mm256_castps256_ps128(u), _mm256_extractf128_ps(u, 1)));
}

// Rows r0 .. r0+R-1 for S streams: columns go in chunks of 8 with fused multiply-adds, so each
// weight vector is loaded once for all streams.
template <int S, int R>
inline void row_block(const float* W, uint32_t columns, const float* const x[S], const float* bias,
                      float* const y[S], uint32_t r0) {
    __m256 acc[S][R];
    for (int s = 0; s < S; ++s)
        for (int j = 0; j < R; ++j) acc[s][j] = _mm256_setzero_ps();
    const float* row = W + static_cast<size_t>(r0) * columns;
    const uint32_t full = columns & ~7u;
    for (uint32_t c = 0; c < full; c += 8) {
        __m256 xv[S];
        for (int s = 0; s < S; ++s) xv[s] = _mm256_loadu_ps(x[s] + c);
        for (int j = 0; j < R; ++j) {
            const __m256 w = _mm256_loadu_ps(row + static_cast<size_t>(j) * columns + c);
            for (int s = 0; s < S; ++s) acc[s][j] = _mm256_fmadd_ps(w, xv[s], acc[s][j]);
        }
    }
    for (int s = 0; s < S; ++s) {
        // Sized to at least 8 floats, since the aligned store writes a whole vector even when R is
        // below 8.
        alignas(32) float dot[R < 8 ? 8 : R];
        if constexpr (R % 8 == 0) {
            for (int j = 0; j < R; j += 8) _mm256_store_ps(dot + j, reduce8(&acc[s][j]));
        } else if constexpr (R == 4) {
            // With four rows, the accumulators are passed twice so that one reduce8 serves; lanes
            // 4..7 repeat lanes 0..3 and are not read.
            const __m256 a[8] = {acc[s][0], acc[s][1], acc[s][2], acc[s][3],
                                 acc[s][0], acc[s][1], acc[s][2], acc[s][3]};
            _mm256_store_ps(dot, reduce8(a));
        } else {
            for (int j = 0; j < R; ++j) dot[j] = reduce1(acc[s][j]);
        }
        for (int j = 0; j < R; ++j) {
            const float* wr = row + static_cast<size_t>(j) * columns;
            // Columns past the last multiple of 8 are added one at a time, then the bias; with 13
            // columns, that is columns 8..12.
            for (uint32_t c = full; c < columns; ++c) dot[j] += wr[c] * x[s][c];
            y[s][r0 + j] = dot[j] + bias[r0 + j];
        }
    }
}

template <int S, int R>
void gemv_streams(const float* W, uint32_t rows, uint32_t columns, const float* const x[S],
                  const float* bias, float* const y[S]) {
    uint32_t r = 0;
    for (; r + R <= rows; r += R) row_block<S, R>(W, columns, x, bias, y, r);
    for (; r < rows; ++r) row_block<S, 1>(W, columns, x, bias, y, r);
}

// A null x2 means one stream in blocks of 8 rows; otherwise both streams share each weight load, 4
// rows per block.
void gemv_avx2(const float* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2,
               const float* bias, float* y1, float* y2) {
    if (x2) {
        const float* const x[2] = {x1, x2};
        float* const y[2] = {y1, y2};
        gemv_streams<2, 4>(W, rows, columns, x, bias, y);
    } else {
        const float* const x[1] = {x1};
        float* const y[1] = {y1};
        gemv_streams<1, 8>(W, rows, columns, x, bias, y);
    }
}

constexpr Kernels kAvx2{"avx2+fma", gemv_avx2};

}  // namespace

const Kernels& kernels_avx2() { return kAvx2; }

}  // namespace nrx
