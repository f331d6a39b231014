// The 15-band parametric EQ: cookbook biquads designed in double, run in single precision as
// transposed direct form II sections, with crossfades on every settings or bypass change.
#pragma once

#include <cstdint>

#include "kernels.h"
#include "nrx.h"

namespace nrx {

constexpr int kEqBands = NRX_EQ_BANDS;

// One biquad section's coefficients, already divided by a0.
struct Biquad {
    float b0, b1, b2, a1, a2;
};

// The filters of one set: a section per band, run in the order of the active list.
struct SectionSet {
    Biquad coeff[kEqBands];
    float state[kEqBands][2][2];  // [section][s1, s2][left, right]
    uint8_t active[kEqBands];     // active section indices, ascending
    uint32_t active_count;
};

struct EqInstance {
    EqBand bands[kEqBands];
    SectionSet current;
    SectionSet previous;
    float sample_rate;
    float fade_ms;
    uint32_t fade_length;
    uint32_t fade_remaining;
    uint32_t bypass;
    uint32_t previous_bypass;
};

constexpr uint32_t kMaxEqBlock = 512;  // samples filtered per piece

constexpr EqBand kDefaultEqBand = {0, 1000.0f, 0.0f, 0.707f};

// Whether a setter accepts the band at this sample rate.
bool eq_band_valid(const EqBand& band, float sample_rate);
// False (inactive) for type 0, a type above 8, a frequency not in (0, rate/2), q not above 0,
// or a0 of 0 or NaN.
bool biquad_design(Biquad& out, const EqBand& band, float sample_rate);
void eq_design_all(SectionSet& set, const EqBand bands[kEqBands], float sample_rate);
void eq_init(EqInstance& eq, float sample_rate);
void eq_reset(EqInstance& eq);
void eq_begin_change(EqInstance& eq, uint32_t previous_bypass);
void eq_process(const Kernels& k, EqInstance& eq, float* left, float* right, uint32_t n);

}  // namespace nrx
