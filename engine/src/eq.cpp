/*
 * Designs biquad sections from EQ band settings and runs them on stereo blocks, crossfading from
 * the old settings to the new ones. A change goes through eq_begin_change: the current sections,
 * with their running states, become the previous set, the current set is redesigned from the bands
 * with zeroed states, and a linear fade is armed. eq_process splits a block into pieces of at most
 * kMaxEqBlock samples. For each piece, process_piece runs the old and the new path through the
 * kernel table's eq_cascade and blends them. A bypassed side counts as the unfiltered input, and
 * eq_reset zeroes every state and drops any fade.
 */
#include "eq.h"

#include <cmath>
#include <cstring>

#include "range_check.h"

namespace nrx {
namespace {

constexpr double kPi = 3.14159265358979323846;

void zero_states(SectionSet& set) { std::memset(set.state, 0, sizeof set.state); }

// The crossfade length in samples for the instance's fade time, truncated.
uint32_t fade_samples(const EqInstance& eq) { return static_cast<uint32_t>(eq.fade_ms * eq.sample_rate * 0.001f); }

// Stacked resonant boosts can carry a section past the float range, and from then on its states
// hold infinities or NaN whatever comes in. Such a section starts over from silence: checked once
// a piece, so the samples of the piece are left to the block's output guard.
void restart_overflowed_sections(SectionSet& set) {
    // Only active sections are checked, since only they are run.
    for (uint32_t i = 0; i < set.active_count; ++i) {
        float(&state)[2][2] = set.state[set.active[i]];
        const bool finite = std::isfinite(state[0][0]) && std::isfinite(state[0][1]) && std::isfinite(state[1][0]) &&
                            std::isfinite(state[1][1]);
        if (!finite) std::memset(state, 0, sizeof state);
    }
}

// The new path (the current filters, or the input when bypassed), crossfaded from the old one
// (the previous filters, or the input) while a fade runs.
void process_piece(const Kernels& k, EqInstance& eq, float* left, float* right, uint32_t n) {
    // Only the first faded samples of the piece are blended. For example, fade_remaining 5 with n
    // 64 blends 5 samples; the other 59 come from the new path alone.
    const uint32_t faded = eq.fade_remaining < n ? eq.fade_remaining : n;
    float old_left[kMaxEqBlock], old_right[kMaxEqBlock];
    // The old path is the raw input here. It is copied before the new filters overwrite left and
    // right in place below.
    if (eq.previous_bypass) {
        std::memcpy(old_left, left, faded * sizeof(float));
        std::memcpy(old_right, right, faded * sizeof(float));
    } else if (faded > 0) {
        k.eq_cascade(eq.previous, left, right, old_left, old_right, faded);
        restart_overflowed_sections(eq.previous);
    }
    if (!eq.bypass) {
        k.eq_cascade(eq.current, left, right, left, right, n);
        restart_overflowed_sections(eq.current);
    }
    const float length = static_cast<float>(eq.fade_length);
    for (uint32_t i = 0; i < faded; ++i) {
        // g falls linearly as the fade runs. With fade_length 4, it is 1, 0.75, 0.5 and 0.25 over
        // four samples, and after that only the new path is heard. fade_length is at least 1
        // whenever fade_remaining is nonzero.
        const float g = static_cast<float>(eq.fade_remaining) / length;
        --eq.fade_remaining;
        left[i] = g * old_left[i] + (1.0f - g) * left[i];
        right[i] = g * old_right[i] + (1.0f - g) * right[i];
    }
}

}  // namespace

bool eq_band_valid(const EqBand& band, float sample_rate) {
    // Any type above the all-pass value is rejected. An off band passes whatever its other fields
    // hold.
    if (band.type > EQ_BAND_ALL_PASS) return false;
    if (band.type == EQ_BAND_OFF) return true;
    return in_range(band.freq_hz, 20.0f, 20000.0f) && band.freq_hz < sample_rate * 0.5f &&
           in_range(band.gain_db, -30.0f, 30.0f) && in_range(band.q, 0.1f, 18.0f);
}

bool biquad_design(Biquad& out, const EqBand& band, float sample_rate) {
    // Designed in double and only rounded to float at the end.
    const double fs = sample_rate, f = band.freq_hz, q = band.q;
    if (band.type == EQ_BAND_OFF || band.type > EQ_BAND_ALL_PASS) return false;
    // The negated comparisons also reject NaN.
    if (!(f > 0.0) || f >= fs / 2.0 || !(q > 0.0)) return false;
    // A = 10^(gain_db/40). At +12 dB that is about 1.995, and a peaking band's center gain A² ≈
    // 3.98 is then +12 dB in amplitude.
    const double A = std::pow(10.0, band.gain_db * 0.025);
    const double w0 = 2.0 * kPi * f / fs;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // Used only by the two shelves.
    const double sqA2a = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (band.type) {
        case EQ_BAND_PEAKING:
            b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
            a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
            break;
        case EQ_BAND_LOW_SHELF:
            b0 = A * ((A + 1) - (A - 1) * cw + sqA2a);
            b1 = 2 * A * ((A - 1) - (A + 1) * cw);
            b2 = A * ((A + 1) - (A - 1) * cw - sqA2a);
            a0 = (A + 1) + (A - 1) * cw + sqA2a;
            a1 = -2 * ((A - 1) + (A + 1) * cw);
            a2 = (A + 1) + (A - 1) * cw - sqA2a;
            break;
        case EQ_BAND_HIGH_SHELF:
            b0 = A * ((A + 1) + (A - 1) * cw + sqA2a);
            b1 = -2 * A * ((A - 1) + (A + 1) * cw);
            b2 = A * ((A + 1) + (A - 1) * cw - sqA2a);
            a0 = (A + 1) - (A - 1) * cw + sqA2a;
            a1 = 2 * ((A - 1) - (A + 1) * cw);
            a2 = (A + 1) - (A - 1) * cw - sqA2a;
            break;
        case EQ_BAND_LOW_PASS:
            b0 = (1 - cw) / 2; b1 = 1 - cw; b2 = (1 - cw) / 2;
            a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
            break;
        case EQ_BAND_HIGH_PASS:
            b0 = (1 + cw) / 2; b1 = -(1 + cw); b2 = (1 + cw) / 2;
            a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
            break;
        case EQ_BAND_BAND_PASS:
            b0 = alpha; b1 = 0; b2 = -alpha;
            a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
            break;
        case EQ_BAND_NOTCH:
            b0 = 1; b1 = -2 * cw; b2 = 1;
            a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
            break;
        // Only the all-pass type reaches here, since off and out-of-range types returned above.
        default:  // all-pass
            b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha;
            a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
            break;
    }
    // Dividing by a0 makes the leading denominator coefficient 1, so only five coefficients are
    // stored.
    if (a0 == 0.0 || std::isnan(a0)) return false;
    out = {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
           static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
    return true;
}

void eq_design_all(SectionSet& set, const EqBand bands[kEqBands], float sample_rate) {
    // active lists the designed bands' indices in band order. Bands that fail design keep zeroed
    // coefficients and are never run.
    set.active_count = 0;
    for (int i = 0; i < kEqBands; ++i) {
        set.coeff[i] = Biquad{};
        if (biquad_design(set.coeff[i], bands[i], sample_rate)) set.active[set.active_count++] = static_cast<uint8_t>(i);
    }
}

void eq_init(EqInstance& eq, float sample_rate) {
    std::memset(&eq, 0, sizeof eq);
    for (EqBand& b : eq.bands) b = kDefaultEqBand;
    eq.sample_rate = sample_rate;
    eq.fade_ms = 20.0f;
    eq.fade_length = fade_samples(eq);
    eq.fade_remaining = 0;
    // Both flags start bypassed, so a new instance passes its input unchanged until the bypass is
    // cleared.
    eq.bypass = 1;
    eq.previous_bypass = 1;
    // The previous set is designed too, so it holds valid coefficients before the first change.
    eq_design_all(eq.current, eq.bands, sample_rate);
    eq_design_all(eq.previous, eq.bands, sample_rate);
}

void eq_reset(EqInstance& eq) {
    zero_states(eq.current);
    zero_states(eq.previous);
    eq.fade_remaining = 0;
}

void eq_begin_change(EqInstance& eq, uint32_t previous_bypass) {
    eq.previous_bypass = previous_bypass != 0;
    // Keeping the running states lets the old path continue without a jump while it fades out.
    eq.previous = eq.current;  // running states included: the old filters continue seamlessly
    eq_design_all(eq.current, eq.bands, eq.sample_rate);
    // The new sections start from silence; the fade covers their onset.
    zero_states(eq.current);
    const uint32_t length = fade_samples(eq);
    // A fade time shorter than one sample truncates to 0. A length of 1 still gives one sample of
    // the old path, and process_piece never divides by zero.
    if (length == 0) {
        eq.fade_length = eq.fade_remaining = 1;
    } else {
        eq.fade_length = eq.fade_remaining = length;
    }
}

void eq_process(const Kernels& k, EqInstance& eq, float* left, float* right, uint32_t n) {
    // Pieces of at most kMaxEqBlock samples; the early returns below give the same samples as
    // running the whole call sample by sample.
    for (uint32_t done = 0; done < n; done += kMaxEqBlock) {
        const uint32_t m = n - done < kMaxEqBlock ? n - done : kMaxEqBlock;
        if (eq.bypass) {
            // Bypassed with no fade, the input is the output, so the rest of the block is left as
            // it is.
            if (eq.fade_remaining == 0) return;
            // When both sides are bypassed, the old and new paths are both the input, so the fade
            // is dropped.
            if (eq.previous_bypass) {  // a change while bypassed needs no fade
                eq.fade_remaining = 0;
                return;
            }
        }
        // With no sections on either side and no fade, the input passes unchanged.
        if (eq.current.active_count == 0 && eq.previous.active_count == 0 && eq.fade_remaining == 0) return;
        // Pieces must not exceed kMaxEqBlock, the size of process_piece's old-path buffers.
        process_piece(k, eq, left + done, right + done, m);
    }
}

}  // namespace nrx
