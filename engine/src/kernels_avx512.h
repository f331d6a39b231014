// The AVX-512 kernels (kernels_avx512.cpp, built with -mavx512f) and how they replace entries of
// the AVX2 table; the transform stays the AVX2 one. The EQ wavefront does the same arithmetic in
// every width, so every table gives the same transform and EQ results.
#pragma once

#include "kernels.h"

namespace nrx {
namespace avx512 {

void gemv(const float* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2, const float* bias,
          float* y1, float* y2);
void gemv_half(const uint16_t* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2,
               const float* bias, float* y1, float* y2);
void gru_update(const float* gi, const float* gh, float* h);
void sigmoid(float* x, uint32_t n);
void eq_cascade(SectionSet& set, const float* in_left, const float* in_right, float* out_left, float* out_right,
                uint32_t n);

}  // namespace avx512

constexpr Kernels with_avx512_kernels(Kernels avx2) {
    avx2.name = "avx512";
    avx2.gemv = avx512::gemv;
    avx2.gemv_half = avx512::gemv_half;
    avx2.gru_update = avx512::gru_update;
    avx2.sigmoid = avx512::sigmoid;
    avx2.eq_cascade = avx512::eq_cascade;
    return avx2;
}

}  // namespace nrx
