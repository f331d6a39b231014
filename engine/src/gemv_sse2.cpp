// Matrix-vector kernels for every x86-64 CPU (SSE2). Each row block reads its rows of W once
// and applies them to one or two input vectors.
#include <emmintrin.h>

#include "kernels.h"

namespace nrx {
namespace {

// Lane sums of four accumulators: result lane j = ((a_j[0] + a_j[1]) + a_j[2]) + a_j[3].
inline __m128 reduce4(__m128 a0, __m128 a1, __m128 a2, __m128 a3) {
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a1), a2), a3);
}

inline float reduce1(__m128 a) {
    alignas(16) float l[4];
    _mm_store_ps(l, a);
    return ((l[0] + l[1]) + l[2]) + l[3];
}

// Rows r0 .. r0+R-1 for S streams; columns in chunks of 4, the remainder column by column.
template <int S, int R>
inline void row_block(const float* W, uint32_t columns, const float* const x[S], const float* bias,
                      float* const y[S], uint32_t r0) {
    __m128 acc[S][R];
    for (int s = 0; s < S; ++s)
        for (int j = 0; j < R; ++j) acc[s][j] = _mm_setzero_ps();
    const float* row = W + static_cast<size_t>(r0) * columns;
    const uint32_t full = columns & ~3u;
    for (uint32_t c = 0; c < full; c += 4) {
        __m128 xv[S];
        for (int s = 0; s < S; ++s) xv[s] = _mm_loadu_ps(x[s] + c);
        for (int j = 0; j < R; ++j) {
            const __m128 w = _mm_loadu_ps(row + static_cast<size_t>(j) * columns + c);
            for (int s = 0; s < S; ++s) acc[s][j] = _mm_add_ps(acc[s][j], _mm_mul_ps(w, xv[s]));
        }
    }
    for (int s = 0; s < S; ++s) {
        float dot[R];
        if constexpr (R % 4 == 0) {
            for (int j = 0; j < R; j += 4)
                _mm_storeu_ps(dot + j, reduce4(acc[s][j], acc[s][j + 1], acc[s][j + 2], acc[s][j + 3]));
        } else {
            for (int j = 0; j < R; ++j) dot[j] = reduce1(acc[s][j]);
        }
        for (int j = 0; j < R; ++j) {
            const float* wr = row + static_cast<size_t>(j) * columns;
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

void gemv_sse2(const float* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2,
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

constexpr Kernels kSse2{"sse2", gemv_sse2};

}  // namespace

const Kernels& kernels_sse2() { return kSse2; }

}  // namespace nrx
