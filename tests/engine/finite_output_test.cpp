// Settings at the edges of what the engine accepts: every output sample stays finite, nothing the
// engine carries from block to block breaks, and once the settings are ordinary again the engine
// falls silent in silence and passes audio as before, on every kernel table.
#include <algorithm>
#include <iterator>
#include <cctype>
#include <limits>
#include <string>

#include "engine_fixture.h"
#include "kernel_tables.h"

namespace {

using namespace nrx_test;

constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kKeepCreatedGain = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kBlock = 441;
constexpr uint32_t kLoudFrames = 40 * kBlock;      // 0.4 s at the edge
constexpr uint32_t kSilentFrames = 100 * kBlock;   // 1 s of silence with ordinary settings
constexpr uint32_t kOrdinaryFrames = 20 * kBlock;  // 0.2 s of ordinary noise
constexpr uint32_t kSilentWithin = 22050;          // 0.5 s
constexpr float kCeiling = 0.98855f;

enum class Bands { kNone, kLowShelves, kPeaks, kHighShelves, kAlternating };
enum class Input { kTone, kFullScaleNoise, kLoudNoise };

constexpr EqBand kLowShelf = {EQ_BAND_LOW_SHELF, 1000.0f, 30.0f, 18.0f};
constexpr EqBand kPeak = {EQ_BAND_PEAKING, 900.0f, 30.0f, 18.0f};
constexpr EqBand kHighShelf = {EQ_BAND_HIGH_SHELF, 20000.0f, 30.0f, 18.0f};

struct Edge {
    const char* name;
    float create_gain_db;  // nrx_create takes any finite gain
    float gain_db;         // then given to the setter, unless kKeepCreatedGain
    float trim_db;
    bool limiter;
    Bands bands;
    Input input;
};

// 15 copies of one band, each valid for the setters.
void set_all_bands(nrx_handle* h, EqBand band) {
    EqBand bands[NRX_EQ_BANDS];
    std::fill(std::begin(bands), std::end(bands), band);
    ASSERT_EQ(nrx_eq_set_all(h, bands), NRX_OK);
}

std::vector<float> loud_passage(Input kind) {
    switch (kind) {
        case Input::kTone: return stereo_sine(kLoudFrames, 900.0, 0.1);  // -20 dBFS
        case Input::kFullScaleNoise: return stereo_noise(kLoudFrames, 1.0f);
        case Input::kLoudNoise: return stereo_noise(kLoudFrames, 1e6f);  // the largest samples taken as audio
    }
    return {};
}

template <typename Array>
bool all_finite(const Array& values) {
    const float* v = reinterpret_cast<const float*>(&values);
    return std::all_of(v, v + sizeof values / sizeof(float), [](float x) { return std::isfinite(x); });
}

// What the engine carries from one block to the next, but for the output rings, whose samples
// leave through the output guard within the latency.
bool carried_state_is_finite(const nrx_handle& h) {
    for (const nrx::EqInstance* eq : {&h.eq_wet, &h.eq_dry}) {
        if (!all_finite(eq->current.state) || !all_finite(eq->previous.state)) return false;
    }
    const float smoothed[] = {h.gain, h.trim, h.limiter_gain, h.bypass_mix};
    return all_finite(smoothed) && all_finite(h.overlap) && all_finite(h.window_square_sum) &&
           all_finite(h.states) && all_finite(h.previous_mask);
}

// The edge's settings over a loud passage, then ordinary settings (EQ off, gain and trim 0 dB)
// over a second of silence and a passage of ordinary noise.
void run_edge(const Edge& edge, const nrx::Kernels& kernels, int bypass) {
    const Engine e = make_engine(zero_blob(), edge.create_gain_db);
    nrx_handle* h = e.get();
    ASSERT_NE(h, nullptr);
    h->kernels = &kernels;
    ASSERT_EQ(nrx_set_bypass(h, bypass), NRX_OK);
    ASSERT_EQ(nrx_reset(h), NRX_OK);  // the mix starts at its target
    if (!std::isnan(edge.gain_db)) {
        ASSERT_EQ(nrx_set_gain_db(h, edge.gain_db), NRX_OK);
    }
    ASSERT_EQ(nrx_set_output_trim_db(h, edge.trim_db), NRX_OK);
    ASSERT_EQ(nrx_set_limiter(h, edge.limiter, -1.0f), NRX_OK);
    if (edge.bands != Bands::kNone) {
        set_all_bands(h, edge.bands == Bands::kPeaks         ? kPeak
                         : edge.bands == Bands::kHighShelves ? kHighShelf
                                                             : kLowShelf);
        if (edge.bands == Bands::kAlternating) {
            ASSERT_EQ(nrx_eq_set_fade_ms(h, 200.0f), NRX_OK);
        }
        ASSERT_EQ(nrx_eq_set_bypass(h, 0), NRX_OK);
    }

    std::vector<float> x = loud_passage(edge.input);
    const uint32_t ordinary_from = kLoudFrames + kSilentFrames, frames = ordinary_from + kOrdinaryFrames;
    x.resize(2 * size_t{frames}, 0.0f);
    const std::vector<float> ordinary = stereo_noise(kOrdinaryFrames, 0.5f, 3);
    std::copy(ordinary.begin(), ordinary.end(), x.begin() + 2 * size_t{ordinary_from});
    const std::vector<float> input = x;

    for (uint32_t done = 0; done < frames; done += kBlock) {
        if (done == kLoudFrames) {
            ASSERT_EQ(nrx_eq_set_bypass(h, 1), NRX_OK);
            ASSERT_EQ(nrx_set_gain_db(h, 0.0f), NRX_OK);
            ASSERT_EQ(nrx_set_output_trim_db(h, 0.0f), NRX_OK);
        } else if (edge.bands == Bands::kAlternating && done < kLoudFrames && done % (10 * kBlock) == 0) {
            // A new set every 100 ms, each fading in over 200 ms from the one before.
            set_all_bands(h, (done / (10 * kBlock)) % 2 ? kPeak : kLowShelf);
        }
        ASSERT_EQ(nrx_process_interleaved(h, &x[2 * size_t{done}], &x[2 * size_t{done}], kBlock), NRX_OK);
        ASSERT_TRUE(carried_state_is_finite(*h)) << "after frame " << done + kBlock;
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(std::isfinite(x[i])) << "frame " << i / 2 << ": " << x[i];
    if (edge.limiter && bypass == 0) {  // the limiter holds the processed path, to within rounding
        for (size_t i = 0; i < x.size(); ++i) ASSERT_LE(std::fabs(x[i]), kCeiling + 1e-6f) << "frame " << i / 2;
    }
    for (size_t i = 2 * size_t{kLoudFrames + kSilentWithin}; i < 2 * size_t{ordinary_from}; ++i) {
        ASSERT_EQ(x[i], 0.0f) << "frame " << i / 2;
    }
    // Ordinary settings pass ordinary audio through unchanged, 256 samples late, on either path.
    for (size_t i = 2 * size_t{ordinary_from + 256}; i < x.size(); ++i) {
        ASSERT_NEAR(x[i], input[i - 2 * 256], 1e-6f) << "frame " << i / 2;
    }
}

const Edge kEdges[] = {
    // name, created at dB, gain dB, trim dB, limiter, bands, loud passage
    {"15 low shelves, tone, created at 30 dB as the host does", 30, 0, 0, true, Bands::kLowShelves, Input::kTone},
    {"15 low shelves, tone, gain 40, trim 20, limiter off", 0, 40, 20, false, Bands::kLowShelves, Input::kTone},
    {"15 low shelves, loud noise, gain 40, trim 20, limiter off", 0, 40, 20, false, Bands::kLowShelves,
     Input::kLoudNoise},
    // Peaks alone stay finite (at most +450 dB on samples up to 1e6), but far above full scale.
    {"15 peaks, tone, created at 30 dB as the host does", 30, 0, 0, true, Bands::kPeaks, Input::kTone},
    {"15 peaks, loud noise, gain 40, trim 20", 0, 40, 20, true, Bands::kPeaks, Input::kLoudNoise},
    {"15 high shelves, full-scale noise, trim 20, limiter off", 0, 0, 20, false, Bands::kHighShelves,
     Input::kFullScaleNoise},
    {"sets changing mid-fade, full-scale noise, gain 40, trim 20, limiter off", 0, 40, 20, false,
     Bands::kAlternating, Input::kFullScaleNoise},
    {"no EQ, loud noise, gain 40, trim 20, limiter off", 0, 40, 20, false, Bands::kNone, Input::kLoudNoise},
    {"created at 400 dB, tone", 400, kKeepCreatedGain, 0, true, Bands::kNone, Input::kTone},
    {"created at the largest float in dB, loud noise, limiter off", kLargest, kKeepCreatedGain, 0, false,
     Bands::kNone, Input::kLoudNoise},
    {"created at the lowest float in dB, loud noise, trim 20, limiter off", -kLargest, kKeepCreatedGain, 20,
     false, Bands::kNone, Input::kLoudNoise},
};

// One test per edge, so that each runs as a test of its own beside the others: together they take
// about a minute under the sanitizers.
class EngineFiniteOutput : public testing::TestWithParam<size_t> {};

TEST_P(EngineFiniteOutput, EverySettingTheEngineAcceptsGivesFiniteOutput) {
    const Edge& edge = kEdges[GetParam()];
    for (const nrx::Kernels* k : kernel_tables_on_this_cpu()) {
        for (int bypass : {0, 1}) {
            SCOPED_TRACE(testing::Message() << k->name << ", " << edge.name << ", bypass " << bypass);
            run_edge(edge, *k, bypass);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, EngineFiniteOutput, testing::Range<size_t>(0, std::size(kEdges)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // The edge's name in one word: "15 peaks, tone" gives "15PeaksTone".
                             std::string id;
                             bool word_start = true;
                             for (const char* c = kEdges[info.param].name; *c; ++c) {
                                 const unsigned char u = static_cast<unsigned char>(*c);
                                 if (!std::isalnum(u)) {
                                     word_start = true;
                                 } else {
                                     id += static_cast<char>(word_start ? std::toupper(u) : u);
                                     word_start = false;
                                 }
                             }
                             return id;
                         });

}  // namespace
