// The parametric EQ: validation, defaults, band responses against the analog prototypes, and
// the crossfades of settings and bypass changes.
#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>

#include "engine_fixture.h"
#include "kernel_tables.h"

namespace {

using namespace nrx_test;
using nrx::EqInstance;

// Used to check that a NaN in any field of a band is refused, by the setters and by biquad_design
// alike.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// Compares with exact ==, so a stored band must come back unchanged; a band holding a NaN never
// compares equal, even to itself.
bool same_band(const EqBand& a, const EqBand& b) {
    return a.type == b.type && a.freq_hz == b.freq_hz && a.gain_db == b.gain_db && a.q == b.q;
}

TEST(EngineEq, NewEngineIsBypassedWithDefaultBands) {
    Engine e = make_engine(zero_blob());
    EXPECT_EQ(nrx_eq_get_bypass(e.get()), 1);
    EXPECT_EQ(nrx_eq_get_fade_ms(e.get()), 20.0f);
    EqBand bands[NRX_EQ_BANDS];
    ASSERT_EQ(nrx_eq_get_all(e.get(), bands), NRX_OK);
    for (const EqBand& b : bands) EXPECT_TRUE(same_band(b, {0, 1000.0f, 0.0f, 0.707f}));
    // The default 20 ms fade at 44100 Hz is 20 × 44.1 = 882 samples.
    EXPECT_EQ(e->eq_wet.fade_length, 882u);
    // With a null handle, the bypass reads as 1 and the fade time as 0.
    EXPECT_EQ(nrx_eq_get_bypass(nullptr), 1);
    EXPECT_EQ(nrx_eq_get_fade_ms(nullptr), 0.0f);
    EXPECT_EQ(nrx_eq_get_all(e.get(), nullptr), NRX_INVALID_ARGUMENT);
    // The 15 bands are indexed 0..14, so index 15 is one past the last.
    EXPECT_EQ(nrx_eq_get_band(e.get(), 15, bands), NRX_INVALID_ARGUMENT);
}

TEST(EngineEq, BandValidation) {
    // The cases mark the accepted edges: type 0..8, freq 20..20000 Hz, gain -30..+30 dB, Q
    // 0.1..18, and no NaN; the type 0 case passes even with freq -5, gain 100 and Q 0.
    struct Case {
        EqBand band;
        bool valid;
    } cases[] = {
        {{1, 19.9f, 0.0f, 1.0f}, false},     {{1, 1000.0f, 30.5f, 1.0f}, false}, {{1, 1000.0f, 0.0f, 0.05f}, false},
        {{9, 1000.0f, 0.0f, 1.0f}, false},   {{1, 20000.5f, 0.0f, 1.0f}, false}, {{1, 1000.0f, 0.0f, 18.5f}, false},
        {{1, kNaN, 0.0f, 1.0f}, false},      {{1, 1000.0f, kNaN, 1.0f}, false},  {{1, 1000.0f, 0.0f, kNaN}, false},
        {{0, -5.0f, 100.0f, 0.0f}, true},    {{1, 20.0f, -30.0f, 0.1f}, true},   {{8, 20000.0f, 30.0f, 18.0f}, true},
    };
    Engine e = make_engine(zero_blob());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band.type << " " << c.band.freq_hz << " " << c.band.gain_db << " " << c.band.q);
        // Every case writes slot 4. A refused band must leave the slot as it was, so the read-back
        // then differs from the rejected band.
        EXPECT_EQ(nrx_eq_set_band(e.get(), 4, &c.band), c.valid ? NRX_OK : NRX_INVALID_ARGUMENT);
        EqBand stored;
        nrx_eq_get_band(e.get(), 4, &stored);
        EXPECT_EQ(same_band(stored, c.band), c.valid);
    }
    const EqBand ok = {1, 1000.0f, 0.0f, 1.0f};
    EXPECT_EQ(nrx_eq_set_band(e.get(), 15, &ok), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_eq_set_band(e.get(), 0, nullptr), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_eq_set_band(nullptr, 0, &ok), NRX_INVALID_ARGUMENT);
}

// Band 14 gets Q 0, so the whole array must be refused and nothing stored, not even bands 0..13.
TEST(EngineEq, SetAllStoresAllOrNothing) {
    Engine e = make_engine(zero_blob());
    EqBand bands[NRX_EQ_BANDS];
    // Peaking bands at 100, 200 … 1500 Hz, +1 dB, Q 1: each one valid on its own.
    for (int i = 0; i < NRX_EQ_BANDS; ++i) bands[i] = {EQ_BAND_PEAKING, 100.0f * (i + 1), 1.0f, 1.0f};
    bands[14].q = 0.0f;
    EXPECT_EQ(nrx_eq_set_all(e.get(), bands), NRX_INVALID_ARGUMENT);
    EqBand stored[NRX_EQ_BANDS];
    nrx_eq_get_all(e.get(), stored);
    // Every slot still holds type 0, the default, so the valid bands 0..13 were not kept either.
    for (const EqBand& b : stored) EXPECT_EQ(b.type, 0u);
    // A refused call starts no fade.
    EXPECT_EQ(e->eq_wet.fade_remaining, 0u);
    bands[14].q = 1.0f;
    EXPECT_EQ(nrx_eq_set_all(e.get(), bands), NRX_OK);
    nrx_eq_get_all(e.get(), stored);
    for (int i = 0; i < NRX_EQ_BANDS; ++i) EXPECT_TRUE(same_band(stored[i], bands[i]));
    // Both instances carry the settings.
    for (int i = 0; i < NRX_EQ_BANDS; ++i) EXPECT_TRUE(same_band(e->eq_dry.bands[i], bands[i]));
    // All 15 peaking bands design to sections, so every slot is active.
    EXPECT_EQ(e->eq_dry.current.active_count, 15u);
}

TEST(EngineEq, FadeTimeRangeAndFadeLengths) {
    Engine e = make_engine(zero_blob());
    // The fade time must lie in 1..200 ms; 0.5, 200.5 and NaN are each refused.
    for (float bad : {0.5f, 200.5f, kNaN}) EXPECT_EQ(nrx_eq_set_fade_ms(e.get(), bad), NRX_INVALID_ARGUMENT);
    EXPECT_EQ(nrx_eq_set_fade_ms(e.get(), 200.0f), NRX_OK);
    EXPECT_EQ(nrx_eq_set_fade_ms(e.get(), 1.0f), NRX_OK);
    EXPECT_EQ(e->eq_wet.fade_remaining, 0u) << "setting the fade time starts no fade";
    EXPECT_EQ(e->eq_dry.fade_ms, 20.0f) << "instance 2 learns the fade time with the next change";
    EXPECT_EQ(nrx_eq_set_bypass(e.get(), 0), NRX_OK);
    // 1 ms is 44.1 samples, truncated to 44; both instances take the new length from this bypass
    // change.
    EXPECT_EQ(e->eq_wet.fade_length, 44u);  // trunc(44.1)
    EXPECT_EQ(e->eq_dry.fade_length, 44u);
    EXPECT_EQ(nrx_eq_set_fade_ms(e.get(), 20.0f), NRX_OK);
    EXPECT_EQ(nrx_eq_set_bypass(e.get(), 1), NRX_OK);
    EXPECT_EQ(e->eq_wet.fade_length, 882u);
    // Switching back to 20 ms and then changing the bypass starts a full 882-sample fade.
    EXPECT_EQ(e->eq_wet.fade_remaining, 882u);
}

// Magnitude of the analog prototype of a cookbook band at digital frequency hz: the bilinear
// transform maps hz to the analog frequency tan(w/2) / tan(w0/2).
double analog_magnitude(const EqBand& b, double hz) {
    // A = 10^(gain/40), so the full boost of a peak or shelf is A² = 10^(gain/20); for example, +6
    // dB gives 1.995.
    const double A = std::pow(10.0, b.gain_db / 40.0), Q = b.q, rate = 44100.0;
    // Normalised so that omega = 1 exactly at the band frequency; at hz = freq the peaking case
    // gives |(jA/Q)/(j/(AQ))| = A².
    const double omega = std::tan(kPi * hz / rate) / std::tan(kPi * b.freq_hz / rate);
    const std::complex<double> s(0.0, omega), s2 = s * s;
    const double rA = std::sqrt(A);
    std::complex<double> h;
    switch (b.type) {
        case EQ_BAND_PEAKING: h = (s2 + s * (A / Q) + 1.0) / (s2 + s / (A * Q) + 1.0); break;
        // At omega 0 this gives A·A/1 = A², and towards infinity A·1/A = 1: the gain applies below
        // the corner.
        case EQ_BAND_LOW_SHELF: h = A * (s2 + (rA / Q) * s + A) / (A * s2 + (rA / Q) * s + 1.0); break;
        // The mirror of the low shelf: 1 at omega 0 and A² towards infinity.
        case EQ_BAND_HIGH_SHELF: h = A * (A * s2 + (rA / Q) * s + 1.0) / (s2 + (rA / Q) * s + A); break;
        case EQ_BAND_LOW_PASS: h = 1.0 / (s2 + s / Q + 1.0); break;
        case EQ_BAND_HIGH_PASS: h = s2 / (s2 + s / Q + 1.0); break;
        case EQ_BAND_BAND_PASS: h = (s / Q) / (s2 + s / Q + 1.0); break;
        case EQ_BAND_NOTCH: h = (s2 + 1.0) / (s2 + s / Q + 1.0); break;
        // Any other type is taken as the all-pass: its numerator is the denominator with the sign
        // of s flipped, so |h| = 1 everywhere.
        default: h = (s2 - s / Q + 1.0) / (s2 + s / Q + 1.0); break;
    }
    return std::abs(h);
}

// One band active, fade over, states at rest: the instance's impulse response.
std::vector<float> impulse_response(const EqBand& band, size_t length) {
    EqInstance eq;
    nrx::eq_init(eq, 44100.0f);
    // Slot 7 is simply one of the 15 slots; every other slot stays off.
    eq.bands[7] = band;
    eq.bypass = 0;
    // The bypass just turned off, so this starts a fade; running fade_length samples of silence
    // ends it, and silence leaves the filter state at zero.
    nrx::eq_begin_change(eq, 1);
    std::vector<float> silence(eq.fade_length, 0.0f);
    nrx::eq_process(nrx::kernels_for_this_cpu(), eq, silence.data(), silence.data(), eq.fade_length);
    std::vector<float> left(length, 0.0f), right(length, 0.0f);
    // A unit impulse in both channels; the two outputs must match exactly.
    left[0] = right[0] = 1.0f;
    nrx::eq_process(nrx::kernels_for_this_cpu(), eq, left.data(), right.data(), static_cast<uint32_t>(length));
    EXPECT_EQ(left, right);
    return left;
}

TEST(EngineEq, EachBandTypeFollowsItsAnalyticResponse) {
    const EqBand bands[] = {
        {EQ_BAND_PEAKING, 1000.0f, 6.0f, 1.0f},     {EQ_BAND_PEAKING, 3000.0f, -12.0f, 4.0f},
        {EQ_BAND_LOW_SHELF, 300.0f, 9.0f, 0.7f},    {EQ_BAND_HIGH_SHELF, 6000.0f, -8.0f, 0.9f},
        {EQ_BAND_LOW_PASS, 2000.0f, 0.0f, 0.707f},  {EQ_BAND_HIGH_PASS, 150.0f, 0.0f, 2.0f},
        {EQ_BAND_BAND_PASS, 1500.0f, 0.0f, 3.0f},   {EQ_BAND_NOTCH, 1000.0f, 0.0f, 5.0f},
        {EQ_BAND_ALL_PASS, 800.0f, 0.0f, 0.5f},
    };
    const double probes[] = {60.0, 250.0, 700.0, 1000.0, 1500.0, 2000.0, 3000.0, 6000.0, 12000.0, 18000.0};
    for (const EqBand& band : bands) {
        SCOPED_TRACE(testing::Message() << "type " << band.type << " at " << band.freq_hz << " Hz");
        const std::vector<float> ir = impulse_response(band, 16384);
        for (double hz : probes) {
            std::complex<double> response;
            // The DFT of the impulse response at the probe frequency. 16384 samples are long
            // enough for even the Q 5 notch to have died away.
            for (size_t n = 0; n < ir.size(); ++n) response += double(ir[n]) * std::polar(1.0, -2 * kPi * hz * n / 44100.0);
            const double expected = analog_magnitude(band, hz);
            // The tolerance is 2e-4 absolute plus 0.1 % of the expected magnitude.
            EXPECT_NEAR(std::abs(response), expected, 2e-4 + 1e-3 * expected) << hz << " Hz";
        }
    }
    // The defining points: +6 dB peak, Q at a pass filter's corner, 0 dB band-pass peak, notch null.
    EXPECT_NEAR(analog_magnitude(bands[0], 1000.0), std::pow(10.0, 6.0 / 20.0), 1e-12);
    // For a low-pass at omega 1, |1/(j/Q)| = Q, so the corner sits at 0.707 for Q = 0.707.
    EXPECT_NEAR(analog_magnitude(bands[4], 2000.0), 0.707, 1e-6);
    // For a band-pass at omega 1, h = (j/Q)/(j/Q) = 1.
    EXPECT_NEAR(analog_magnitude(bands[6], 1500.0), 1.0, 1e-12);
    // The notch numerator s² + 1 is zero at s = j.
    EXPECT_NEAR(analog_magnitude(bands[7], 1000.0), 0.0, 1e-12);
}

// Every kernel's cascade gives, bit for bit, what one sample at a time through one section after
// the other gives, for any number of sections and any split of the signal into calls.
TEST(EngineEq, CascadeKernelsEqualSampleBySampleFiltering) {
    const std::vector<const nrx::Kernels*> kernels = kernel_tables_on_this_cpu();
    const std::vector<float> x = stereo_noise(700, 0.8f, 31);
    for (uint32_t sections : {1u, 2u, 3u, 5u, 8u, 15u}) {
        EqBand bands[NRX_EQ_BANDS];
        for (int i = 0; i < NRX_EQ_BANDS; ++i) {
            // 7 and 15 are coprime, so i·7 mod 15 takes each value 0..14 once, and exactly
            // `sections` slots are on; with 2 sections, slots 0 (0) and 13 (91 mod 15 = 1) are on.
            const bool on = (i * 7) % 15 < static_cast<int>(sections);  // spread over the 15 slots
            // Types cycle through 1..8, freq 60..900 Hz, gain -2..+2 dB, Q 0.5..4.7: all within
            // the valid ranges.
            bands[i] = {on ? uint32_t(1 + i % 8) : 0u, 60.0f * (i + 1), (i % 5) - 2.0f, 0.5f + 0.3f * i};
        }
        nrx::SectionSet reference;
        nrx::eq_design_all(reference, bands, 44100.0f);
        ASSERT_EQ(reference.active_count, sections);
        std::memset(reference.state, 0, sizeof reference.state);
        std::vector<float> expected(x.size());
        for (size_t t = 0; t < 700; ++t) {
            for (int c = 0; c < 2; ++c) {
                float v = x[2 * t + c];
                // The reference runs transposed direct form II, one section after the other, with
                // the coefficients already normalised so that a0 is 1.
                for (uint32_t k = 0; k < reference.active_count; ++k) {
                    const nrx::Biquad& q = reference.coeff[reference.active[k]];
                    // s1 and s2 of channel c lie two floats apart in the section's state. The
                    // kernels must use the same layout, since their final states are compared byte
                    // for byte.
                    float* st = &reference.state[reference.active[k]][0][c];
                    float& s1 = st[0];
                    float& s2 = st[2];
                    const float y = q.b0 * v + s1;
                    s1 = q.b1 * v - q.a1 * y + s2;
                    s2 = q.b2 * v - q.a2 * y;
                    v = y;
                }
                expected[2 * t + c] = v;
            }
        }
        for (const nrx::Kernels* k : kernels) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << sections << " sections");
            nrx::SectionSet set;
            nrx::eq_design_all(set, bands, 44100.0f);
            std::memset(set.state, 0, sizeof set.state);
            std::vector<float> left(700), right(700);
            for (size_t t = 0; t < 700; ++t) left[t] = x[2 * t], right[t] = x[2 * t + 1];
            size_t done = 0;
            // The pieces sum to 656 frames, leaving 44 for the final call; a 1-frame call checks
            // that the state carries across calls.
            for (uint32_t piece : {1u, 2u, 13u, 128u, 512u}) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, 700 - done));
                // Runs in place: the output pointers equal the input pointers.
                k->eq_cascade(set, &left[done], &right[done], &left[done], &right[done], n);
                done += n;
            }
            k->eq_cascade(set, &left[done], &right[done], &left[done], &right[done], static_cast<uint32_t>(700 - done));
            for (size_t t = 0; t < 700; ++t) {
                // Exact equality: a kernel that reorders or fuses the multiply-adds would show a
                // difference here.
                ASSERT_EQ(left[t], expected[2 * t]) << t;
                ASSERT_EQ(right[t], expected[2 * t + 1]) << t;
            }
            // The states must match too, so that the next call continues identically.
            EXPECT_EQ(std::memcmp(set.state, reference.state, sizeof set.state), 0);
        }
    }
}

TEST(EngineEq, InactiveDesignsAreSkipped) {
    nrx::Biquad c;
    EXPECT_FALSE(nrx::biquad_design(c, {EQ_BAND_OFF, 1000.0f, 0.0f, 1.0f}, 44100.0f));
    // 22050 Hz is the Nyquist frequency at 44100 Hz, so no section is designed.
    EXPECT_FALSE(nrx::biquad_design(c, {EQ_BAND_PEAKING, 22050.0f, 0.0f, 1.0f}, 44100.0f));
    EXPECT_FALSE(nrx::biquad_design(c, {EQ_BAND_PEAKING, 1000.0f, 0.0f, 0.0f}, 44100.0f));
    EXPECT_FALSE(nrx::biquad_design(c, {9, 1000.0f, 0.0f, 1.0f}, 44100.0f));
    EXPECT_FALSE(nrx::biquad_design(c, {EQ_BAND_PEAKING, 1000.0f, kNaN, 1.0f}, 44100.0f));
    // A 0 dB peak has a unity response but still counts as a designed section.
    EXPECT_TRUE(nrx::biquad_design(c, {EQ_BAND_PEAKING, 1000.0f, 0.0f, 1.0f}, 44100.0f));
}

// Turning the bypass off fades from the unfiltered to the filtered signal: the first sample is
// all old (g = 1), the last faded one has g = 1/882; turning it on fades back.
TEST(EngineEq, BypassChangesCrossfadeOverTheFadeLength) {
    const EqBand band = {EQ_BAND_LOW_SHELF, 500.0f, 12.0f, 0.7f};
    const std::vector<float> x = stereo_noise(3000);
    std::vector<float> left(3000), right(3000);
    for (size_t i = 0; i < 3000; ++i) left[i] = x[2 * i], right[i] = x[2 * i + 1];

    EqInstance filtered;  // the same band with no fade: what fades in
    nrx::eq_init(filtered, 44100.0f);
    filtered.bands[0] = band;
    filtered.bypass = 0;
    // Zeroing fade_remaining afterwards lets this reference apply the band from sample 0, with no
    // crossfade.
    nrx::eq_begin_change(filtered, 0);
    filtered.fade_remaining = 0;
    std::vector<float> fl = left, fr = right;
    nrx::eq_process(nrx::kernels_for_this_cpu(), filtered, fl.data(), fr.data(), 3000);

    EqInstance eq;
    nrx::eq_init(eq, 44100.0f);
    eq.bands[0] = band;
    nrx::eq_begin_change(eq, 1);  // a band change while bypassed: no fade
    std::vector<float> ol = left, orr = right;
    nrx::eq_process(nrx::kernels_for_this_cpu(), eq, ol.data(), orr.data(), 100);
    EXPECT_EQ(eq.fade_remaining, 0u);
    // While bypassed, the output is the input bit for bit.
    EXPECT_TRUE(std::equal(ol.begin(), ol.begin() + 100, left.begin()));
    eq.bypass = 0;
    nrx::eq_begin_change(eq, 1);
    ol = left, orr = right;
    nrx::eq_process(nrx::kernels_for_this_cpu(), eq, ol.data(), orr.data(), 3000);
    for (size_t i = 0; i < 3000; ++i) {
        // g falls from 1 at i = 0 to 1/882 at i = 881, and is 0 after; at i = 441, g = 0.5.
        const float g = i < 882 ? static_cast<float>(882 - i) / 882.0f : 0.0f;
        // The fading-in filters start from zero state, so they match `filtered` from the first
        // sample, even though `eq` already processed 100 frames while bypassed.
        const float expected = i < 882 ? g * left[i] + (1.0f - g) * fl[i] : fl[i];
        ASSERT_EQ(ol[i], expected) << i;
    }
}

// The EQ sits on both paths: a +6 dB peak at 1 kHz raises a 1 kHz sine by 6 dB whichever path
// the bypass mix plays, but only once the EQ's own bypass is off.
TEST(EngineEq, PeakingBandRaisesBothPathsOnlyWhenTheEqIsOn) {
    const EqBand peak = {EQ_BAND_PEAKING, 1000.0f, 6.0f, 1.0f};
    const std::vector<float> sine = stereo_sine(20000, 1000.0, 0.2);
    auto amplitude = [&](const std::vector<float>& y) {
        float m = 0.0f;
        // Measures over frames 15000..19999 only, after the fades and the filter transient, and
        // divides by the input amplitude 0.2.
        for (size_t i = 2 * 15000; i < y.size(); ++i) m = std::max(m, std::fabs(y[i]));
        return m / 0.2f;
    };
    for (int engine_bypass : {0, 1}) {
        SCOPED_TRACE(engine_bypass ? "dry path" : "processed path");
        Engine e = make_identity_engine();
        nrx_set_bypass(e.get(), engine_bypass);
        nrx_reset(e.get());
        ASSERT_EQ(nrx_eq_set_band(e.get(), 2, &peak), NRX_OK);
        std::vector<float> stored_only = sine;
        process_in_blocks(e.get(), stored_only, 480);
        // A band stored while the EQ is bypassed leaves the sine at unity on either path.
        EXPECT_NEAR(amplitude(stored_only), 1.0f, 1e-4f);
        ASSERT_EQ(nrx_eq_set_bypass(e.get(), 0), NRX_OK);
        std::vector<float> on = sine;
        process_in_blocks(e.get(), on, 480);
        // A 1 kHz sine sits at the peak's centre, so it is raised by 10^(6/20) ≈ 1.995.
        EXPECT_NEAR(amplitude(on), std::pow(10.0f, 6.0f / 20.0f), 2e-3f);
    }
}

TEST(EngineEq, ChangeSemantics) {
    Engine e = make_engine(zero_blob());
    EXPECT_EQ(nrx_eq_set_bypass(e.get(), 1), NRX_OK);  // the current value: no fade
    EXPECT_EQ(e->eq_wet.fade_remaining, 0u);
    EXPECT_EQ(nrx_eq_set_bypass(nullptr, 0), NRX_INVALID_ARGUMENT);
    const EqBand band = {EQ_BAND_HIGH_PASS, 80.0f, 0.0f, 0.7f};
    // Turning the bypass off and setting band 0 each begin a change; the 1000 frames that follow
    // give the running filters a nonzero state.
    nrx_eq_set_bypass(e.get(), 0);
    nrx_eq_set_band(e.get(), 0, &band);
    std::vector<float> x = stereo_noise(1000);
    process_in_blocks(e.get(), x, 500);
    // The same bands again: a fade from the running filters to a fresh copy of them.
    nrx_eq_set_band(e.get(), 0, &band);
    const EqInstance& eq = e->eq_dry;
    EXPECT_EQ(eq.fade_remaining, 882u);
    // The bypass was already off before this change, so no bypass crossfade is involved.
    EXPECT_EQ(eq.previous_bypass, 0u);
    // The coefficients are identical; only the states differ: the old set keeps its running state,
    // and the new set starts from zero.
    EXPECT_EQ(std::memcmp(eq.previous.coeff, eq.current.coeff, sizeof eq.current.coeff), 0);
    EXPECT_NE(eq.previous.state[0][0][0], 0.0f);
    EXPECT_EQ(eq.current.state[0][0][0], 0.0f);
}

}  // namespace
