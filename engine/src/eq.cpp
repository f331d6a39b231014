#include "eq.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "range_check.h"

namespace nrx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Two floats (left, right) in the low lanes.
inline __m128 load_pair(const float* p) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}
inline void store_pair(float* p, __m128 v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }

// One sample pair through the active sections in list order:
// y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
inline __m128 biquad_cascade(SectionSet& set, __m128 x) {
    for (uint32_t k = 0; k < set.active_count; ++k) {
        const uint32_t s = set.active[k];
        const float(*c)[2] = set.coeff[s];
        float(*st)[2] = set.state[s];
        const __m128 s1 = load_pair(st[0]), s2 = load_pair(st[1]);
        const __m128 y = _mm_add_ps(_mm_mul_ps(load_pair(c[0]), x), s1);
        const __m128 n1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(load_pair(c[1]), x), _mm_mul_ps(load_pair(c[3]), y)), s2);
        const __m128 n2 = _mm_sub_ps(_mm_mul_ps(load_pair(c[2]), x), _mm_mul_ps(load_pair(c[4]), y));
        store_pair(st[0], n1);
        store_pair(st[1], n2);
        x = y;
    }
    return x;
}

void zero_states(SectionSet& set) { std::memset(set.state, 0, sizeof set.state); }

}  // namespace

bool eq_band_valid(const EqBand& band, float sample_rate) {
    if (band.type > EQ_BAND_ALL_PASS) return false;
    if (band.type == EQ_BAND_OFF) return true;
    return in_range(band.freq_hz, 20.0f, 20000.0f) && band.freq_hz < sample_rate * 0.5f &&
           in_range(band.gain_db, -30.0f, 30.0f) && in_range(band.q, 0.1f, 18.0f);
}

bool biquad_design(Biquad& out, const EqBand& band, float sample_rate) {
    const double fs = sample_rate, f = band.freq_hz, q = band.q;
    if (band.type == EQ_BAND_OFF || band.type > EQ_BAND_ALL_PASS) return false;
    if (!(f > 0.0) || f >= fs / 2.0 || !(q > 0.0)) return false;
    const double A = std::pow(10.0, band.gain_db * 0.025);
    const double w0 = 2.0 * kPi * f / fs;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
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
        default:  // all-pass
            b0 = 1 - alpha; b1 = -2 * cw; b2 = 1 + alpha;
            a0 = 1 + alpha; a1 = -2 * cw; a2 = 1 - alpha;
            break;
    }
    if (a0 == 0.0 || std::isnan(a0)) return false;
    out = {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
           static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
    return true;
}

void eq_design_all(SectionSet& set, const EqBand bands[kEqBands], float sample_rate) {
    set.active_count = 0;
    for (int i = 0; i < kEqBands; ++i) {
        Biquad c{};
        if (biquad_design(c, bands[i], sample_rate)) set.active[set.active_count++] = static_cast<uint8_t>(i);
        const float values[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
        for (int k = 0; k < 5; ++k) set.coeff[i][k][0] = set.coeff[i][k][1] = values[k];
    }
}

void eq_init(EqInstance& eq, float sample_rate) {
    std::memset(&eq, 0, sizeof eq);
    for (EqBand& b : eq.bands) b = kDefaultEqBand;
    eq.sample_rate = sample_rate;
    eq.fade_ms = 20.0f;
    eq.fade_length = static_cast<uint32_t>(eq.fade_ms * eq.sample_rate * 0.001f);
    eq.fade_remaining = 0;
    eq.bypass = 1;
    eq.previous_bypass = 1;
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
    eq.previous = eq.current;  // running states included: the old filters continue seamlessly
    eq_design_all(eq.current, eq.bands, eq.sample_rate);
    zero_states(eq.current);
    const uint32_t length = static_cast<uint32_t>(eq.fade_ms * eq.sample_rate * 0.001f);
    if (length == 0) {
        eq.fade_length = eq.fade_remaining = 1;
    } else {
        eq.fade_length = eq.fade_remaining = length;
    }
}

void eq_process(EqInstance& eq, float* left, float* right, uint32_t n) {
    if (eq.bypass) {
        if (eq.fade_remaining == 0) return;
        if (eq.previous_bypass) {  // a change while bypassed needs no fade
            eq.fade_remaining = 0;
            return;
        }
    }
    if (eq.current.active_count == 0 && eq.previous.active_count == 0 && eq.fade_remaining == 0) return;
    if (n == 0) return;
    const float length = static_cast<float>(eq.fade_length);
    for (uint32_t i = 0; i < n; ++i) {
        const __m128 x = _mm_setr_ps(left[i], right[i], 0.0f, 0.0f);
        __m128 y = eq.bypass ? x : biquad_cascade(eq.current, x);
        if (eq.fade_remaining > 0) {
            const __m128 old = eq.previous_bypass ? x : biquad_cascade(eq.previous, x);
            const float g = static_cast<float>(eq.fade_remaining) / length;
            --eq.fade_remaining;
            y = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(g), old), _mm_mul_ps(_mm_set1_ps(1.0f - g), y));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, y);
        left[i] = lanes[0];
        right[i] = lanes[1];
    }
}

}  // namespace nrx
