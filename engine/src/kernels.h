// Vectorised kernels of the hop, in an SSE2 build (every x86-64 CPU) and an AVX2+FMA build.
// The engine picks one table at create time from the CPU's features; nothing global changes.
#pragma once

#include <cstdint>

namespace nrx {

// y1 = W x1 + bias and, when x2 is given, y2 = W x2 + bias, reading each row of W once.
// W is row-major [rows][columns]; rows need no alignment.
using GemvFn = void (*)(const float* W, uint32_t rows, uint32_t columns, const float* x1,
                        const float* x2, const float* bias, float* y1, float* y2);

struct Kernels {
    const char* name;
    GemvFn gemv;
};

const Kernels& kernels_sse2();
// Only valid where cpu_has_avx2_fma() is true.
const Kernels& kernels_avx2();
bool cpu_has_avx2_fma();
// The fastest table this CPU runs.
const Kernels& kernels_for_this_cpu();

}  // namespace nrx
