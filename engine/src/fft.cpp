/*
 * Fills the transform's tables once: 128 twiddles e^(-2 pi j/256), computed in double and stored
 * as float; each block index's 5-bit reversal; and per-span copies of the twiddles.
 */
#include "fft.h"

#include <cmath>

namespace nrx {
namespace {

constexpr double kPi = 3.14159265358979323846;

int reverse_bits(int i, int bits) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    return r;
}

}  // namespace

void fft_init(FftTables& t) {
    for (int j = 0; j < 128; ++j) {
        t.cos_table[j] = static_cast<float>(std::cos(-2.0 * kPi * j / 256.0));
        t.sin_table[j] = static_cast<float>(std::sin(-2.0 * kPi * j / 256.0));
    }
    for (int q = 0; q < 32; ++q) t.block_order[q] = static_cast<uint8_t>(reverse_bits(q, 5));
    for (int span = 8; span <= 256; span *= 2) {
        for (int k = 0; k < span / 2; ++k) {
            // Span m's twiddle k is entry k*(256/m): span 8 takes entries 0, 32, 64 and 96.
            t.stage_cos[fft_stage_offset(span) + k] = t.cos_table[k * (256 / span)];
            t.stage_sin[fft_stage_offset(span) + k] = t.sin_table[k * (256 / span)];
        }
    }
}

}  // namespace nrx
