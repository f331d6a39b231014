// The 256-point transform: unscaled forward DFT, in place on separate real and imaginary
// arrays, radix-2 decimation in time in single precision from single-precision twiddles. The
// transform itself is a kernel (kernels.h); these are its tables.
#pragma once

#include <cstdint>

namespace nrx {

constexpr int kFftPoints = 256;

// Offset of span m's twiddles (m/2 of them) in the per-stage tables, spans 8, 16, ..., 256.
// Internal linkage: the AVX2 kernel file includes this header, and no copy compiled there may
// stand in for the one the SSE2 build calls.
static constexpr int fft_stage_offset(int span) { return span / 2 - 4; }

struct FftTables {
    alignas(32) float cos_table[128];  // cos(-2 pi j / 256)
    alignas(32) float sin_table[128];  // sin(-2 pi j / 256)
    // The same twiddles laid out contiguously per stage (spans 8..256), for vector loads.
    alignas(32) float stage_cos[252];
    alignas(32) float stage_sin[252];
    uint8_t block_order[32];  // q with its 5 bits reversed: where each 8-point block goes
};

void fft_init(FftTables& tables);

}  // namespace nrx
