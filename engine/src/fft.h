// fft256: unscaled forward 256-point DFT, in place on separate real and imaginary arrays,
// radix-2 decimation in time in single precision from single-precision twiddles.
#pragma once

#include <cstdint>

namespace nrx {

constexpr int kFftPoints = 256;

struct FftTables {
    alignas(32) float cos_table[128];  // cos(-2 pi j / 256)
    alignas(32) float sin_table[128];  // sin(-2 pi j / 256)
    uint16_t bitrev[256];              // i with its 8 bits reversed
    // The same twiddles laid out contiguously per stage (spans 8..256), for vector loads.
    alignas(32) float stage_cos[252];
    alignas(32) float stage_sin[252];
    uint8_t swap_pairs[120][2];  // the (i, bitrev[i]) pairs with i < bitrev[i]
};

void fft_init(FftTables& tables);
// re and im: 256 floats each, 16-byte aligned.
void fft256(const FftTables& tables, float* re, float* im);

}  // namespace nrx
