// Vectorised kernels of the hop, in an SSE2 build (every x86-64 CPU), an AVX2+FMA build and an
// AVX-512 build of the network and EQ kernels. The engine picks one table at create time from
// the CPU's features; nothing global changes.
#pragma once

#include <cstdint>

#include "fft.h"

namespace nrx {

struct SectionSet;  // eq.h

// y1 = W x1 + bias and, when x2 is given, y2 = W x2 + bias, reading each row of W once.
// W is row-major [rows][columns]; rows need no alignment.
using GemvFn = void (*)(const float* W, uint32_t rows, uint32_t columns, const float* x1,
                        const float* x2, const float* bias, float* y1, float* y2);

// Every table sums a row's first vector_columns(columns) products in vector lanes and adds the
// remaining columns one at a time; the half-precision copy of the weights keeps that split.
// Internal linkage: the AVX2 and AVX-512 kernel files include this header, and no copy compiled
// there may stand in for the one the SSE2 build and the copy's writer call.
static constexpr uint32_t vector_columns(uint32_t columns) { return columns & ~15u; }

// The same product from half-precision weights, widened exactly: bit for bit what GemvFn gives
// for the widened values. W holds the first vector_columns(columns) columns row by row
// ([rows][vector_columns]), then each remaining column as [rows]; 64-byte alignment is best.
using GemvHalfFn = void (*)(const uint16_t* W, uint32_t rows, uint32_t columns, const float* x1,
                            const float* x2, const float* bias, float* y1, float* y2);

// One GRU update of the 128 states h from the gate projections gi and gh (384 each).
using GruUpdateFn = void (*)(const float* gi, const float* gh, float* h);
// The split logistic sigmoid of n values in place.
using SigmoidFn = void (*)(float* x, uint32_t n);

// The unscaled forward 256-point DFT X[k] = sum x[n] e^(-j 2 pi k n / 256), in place, natural
// order. The same arithmetic in every build, so every build gives the same result. The hop runs
// the real transforms below; this one is their reference in the tests and the benchmark.
using Fft256Fn = void (*)(const FftTables& tables, float* re, float* im);

// The same transform of a real frame x[256], which the hop uses: bins 0..128 of X into re and
// im (x may be re). Computed through one 128-point complex transform, the same in every build;
// not bit for bit fft256, but within a few rounding errors of it.
using RealFft256Fn = void (*)(const FftTables& tables, const float* x, float* re, float* im);
// Its inverse, unscaled: bins 0..128 (the imaginary parts of bins 0 and 128 taken as 0) to
// x[n] = sum over the conjugate-symmetric spectrum of X[k] e^(j 2 pi k n / 256), that is 256
// times the frame. x may be re or im.
using RealInverseFft256Fn = void (*)(const FftTables& tables, const float* re, const float* im, float* x);

// n samples of both channels through the active sections of a set, in list order, each in
// transposed direct form II: y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y. The
// output may be the input.
using EqCascadeFn = void (*)(SectionSet& set, const float* in_left, const float* in_right, float* out_left,
                             float* out_right, uint32_t n);

struct Kernels {
    const char* name;
    GemvFn gemv;
    GemvHalfFn gemv_half;  // null where the CPU has no half-precision conversions
    GruUpdateFn gru_update;
    SigmoidFn sigmoid;
    Fft256Fn fft256;
    RealFft256Fn real_fft256;
    RealInverseFft256Fn real_inverse_fft256;
    EqCascadeFn eq_cascade;
};

const Kernels& kernels_sse2();
// Only valid where cpu_has_avx2_fma_f16c() is true (cpu_features.h).
const Kernels& kernels_avx2();
// The AVX-512 network and EQ kernels over the AVX2 table. Only valid where cpu_has_avx512() is true.
const Kernels& kernels_avx512();
// The fastest table this CPU runs (cpu_features.cpp).
const Kernels& kernels_for_this_cpu();

}  // namespace nrx
