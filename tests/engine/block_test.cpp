// The block processor: timing of the dry and processed paths, bypass mix, floating-point mode,
// input no audio reaches and reset.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "allocation_counter.h"

#include "engine_fixture.h"

namespace {

using namespace nrx_test;

// Largest |out[t] - in[t - lag]| over frames [from, to) of interleaved stereo.
float max_lag_error(const std::vector<float>& in, const std::vector<float>& out, size_t lag, size_t from, size_t to) {
    float worst = 0.0f;
    for (size_t t = from; t < to; ++t)
        for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(out[2 * t + c] - in[2 * (t - lag) + c]));
    return worst;
}

void process_planar_in_place(nrx_handle* h, std::vector<float>& x, uint32_t block) {
    const size_t frames = x.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = x[2 * i];
        right[i] = x[2 * i + 1];
    }
    for (size_t done = 0; done < frames; done += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, frames - done));
        const float* in[2] = {&left[done], &right[done]};
        float* out[2] = {&left[done], &right[done]};
        ASSERT_EQ(nrx_process(h, in, out, n), NRX_OK);
    }
    for (size_t i = 0; i < frames; ++i) {
        x[2 * i] = left[i];
        x[2 * i + 1] = right[i];
    }
}

// With 0 dB, EQ bypassed and the limiter off the output is the input 256 samples late, for every
// block size and both layouts, processed in place. The first three samples of a stream have a
// single window contribution below the normalisation floor and are not reconstructed.
TEST(EngineBlock, IdentityPathIsTheInputDelayed256) {
    const std::vector<float> input = stereo_noise(9000);
    for (uint32_t block : {1u, 127u, 441u, 480u, 512u, 513u, 4096u}) {
        for (bool planar : {false, true}) {
            SCOPED_TRACE(testing::Message() << "block " << block << (planar ? " planar" : " interleaved"));
            Engine e = make_identity_engine();
            std::vector<float> x = input;
            if (planar) {
                process_planar_in_place(e.get(), x, block);
            } else {
                process_in_blocks(e.get(), x, block);
            }
            for (size_t i = 0; i < 2 * 256; ++i) ASSERT_EQ(x[i], 0.0f) << i;
            // The first finished half has a single window contribution: the normalisation
            // divides by w^2 alone there and magnifies rounding; later halves overlap two windows.
            EXPECT_LT(max_lag_error(input, x, 256, 256 + 3, 256 + 128), 5e-5f);
            EXPECT_LT(max_lag_error(input, x, 256, 256 + 128, 9000), 2e-6f);
        }
    }
}

// With latency 128 and blocks that are not multiples of 128 the rings run empty now and then and
// the wet lag grows by one each time, until it covers the worst block end: 255 for 441-frame
// blocks (after up to 128 blocks), 224 for 480.
TEST(EngineBlock, LowLatencyWetLagSettlesByBlockSize) {
    const std::vector<float> input = stereo_noise(60000);
    struct Case {
        uint32_t block;
        size_t lag;
        size_t frames;
    } cases[] = {{441, 255, 60000}, {480, 224, 12000}, {512, 128, 12000}, {128, 128, 12000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Engine e = make_identity_engine(1);
        // Whole blocks only: a shorter last block would run the rings empty once more.
        const size_t frames = c.frames / c.block * c.block;
        std::vector<float> x(input.begin(), input.begin() + 2 * frames);
        process_in_blocks(e.get(), x, c.block);
        EXPECT_EQ(nrx_get_latency(e.get()), 128u);
        EXPECT_LT(max_lag_error(input, x, c.lag, frames - 4000, frames), 2e-6f);
    }
    // The dry path stays 128 samples late whatever the block size (the mix formula
    // (dry - wet) x 1 + wet rounds at the last bit).
    Engine dry = make_identity_engine(1);
    nrx_set_bypass(dry.get(), 1);
    nrx_reset(dry.get());
    std::vector<float> x(input.begin(), input.begin() + 2 * 10000);
    process_in_blocks(dry.get(), x, 441);
    EXPECT_LT(max_lag_error(input, x, 128, 128, 10000), 1e-7f);
}

// After nrx_set_bypass(1) the mix moves 1/256 per sample: the output is the linear mix of the
// two paths and reaches the dry path (mix 1) at the 256th sample; back to processed likewise.
TEST(EngineBlock, BypassRampsOverExactly256Samples) {
    const std::vector<float> input = stereo_noise(12000);
    Engine wet = make_engine(zero_blob(), 12.0f), mixed = make_engine(zero_blob(), 12.0f);
    std::vector<float> wet_out = input, mixed_out = input;
    const uint32_t switch_at = 4800, back_at = 8160;  // block boundaries
    for (uint32_t t = 0; t < 12000; t += 480) {
        if (t == switch_at) nrx_set_bypass(mixed.get(), 1);
        if (t == back_at) nrx_set_bypass(mixed.get(), 0);
        nrx_process_interleaved(wet.get(), &wet_out[2 * t], &wet_out[2 * t], 480);
        nrx_process_interleaved(mixed.get(), &mixed_out[2 * t], &mixed_out[2 * t], 480);
    }
    for (uint32_t t = switch_at; t < 12000; ++t) {
        const uint32_t since = t < back_at ? t - switch_at + 1 : t - back_at + 1;
        const float step = std::min(1.0f, static_cast<float>(since) / 256.0f);
        const float mix = t < back_at ? step : 1.0f - step;
        for (int c = 0; c < 2; ++c) {
            const float dry = input[2 * (t - 256) + c], w = wet_out[2 * t + c];
            ASSERT_EQ(mixed_out[2 * t + c], (dry - w) * mix + w) << "frame " << t;
        }
    }
}

TEST(EngineBlock, CallersFloatingPointModeIsRestoredExactly) {
    Engine e = make_engine(zero_blob(), 30.0f);
    std::vector<float> x = stereo_noise(1000, 1e-30f);  // tiny: denormals inside the hop
    const unsigned original = _mm_getcsr();
    // Default, FTZ+DAZ already set, sticky exception flags set, round toward zero.
    for (unsigned csr : {0x1F80u, 0x9FC0u, 0x1FBFu, 0x7F80u}) {
        _mm_setcsr(csr);
        nrx_process_interleaved(e.get(), x.data(), x.data(), 1000);
        const unsigned after_interleaved = _mm_getcsr();
        const float* in[2] = {x.data(), x.data() + 1000};
        float* out[2] = {x.data(), x.data() + 1000};
        nrx_process(e.get(), in, out, 1000);
        const unsigned after_planar = _mm_getcsr();
        _mm_setcsr(original);
        EXPECT_EQ(after_interleaved, csr);
        EXPECT_EQ(after_planar, csr);
    }
}

TEST(EngineBlock, SilenceInSilenceOutAndTheFirstLatencySamplesAreZero) {
    Engine e = make_engine(zero_blob(), 30.0f);
    std::vector<float> silence(2 * 5000, 0.0f);
    process_in_blocks(e.get(), silence, 441);
    for (float v : silence) ASSERT_EQ(v, 0.0f);

    Engine fresh = make_engine(zero_blob(), 30.0f);
    std::vector<float> loud = stereo_noise(600, 1.0f);
    process_in_blocks(fresh.get(), loud, 600);
    for (size_t i = 0; i < 2 * 256; ++i) ASSERT_EQ(loud[i], 0.0f) << i;
}

// A stage of every kind busy on a stream with the dry path audible half of the time: EQ, an
// enhancement gain, two network streams, the limiter, and bypass switched every 500 frames.
std::vector<float> run_busy_engine(const std::vector<uint8_t>& blob, std::vector<float> x) {
    const EqBand peak = {EQ_BAND_PEAKING, 1000.0f, 6.0f, 1.0f};
    Engine e = make_engine(blob, 20.0f);
    nrx_eq_set_band(e.get(), 3, &peak);
    nrx_eq_set_bypass(e.get(), 0);
    nrx_set_stereo_link(e.get(), 0);
    const uint32_t frames = static_cast<uint32_t>(x.size() / 2);
    for (uint32_t t = 0; t < frames; t += 500) {
        nrx_set_bypass(e.get(), (t / 500) % 2);
        nrx_process_interleaved(e.get(), &x[2 * t], &x[2 * t], std::min(500u, frames - t));
    }
    return x;
}

// Samples no audio reaches, NaN, infinities and finite values from 1e6 up to the largest float,
// alone or in bursts, in one channel or both, enter as 0.0: the output is exactly that of the
// input with zeros in their place, finite throughout, and once the burst has left the window
// and the smoothing memory it is the output of the undisturbed input again.
struct NoAudioBurst {
    const char* name;
    std::vector<float> values;  // repeated over the burst
    uint32_t first_frame, frames;
    int channels;  // 1 left, 2 right, 3 both
};

const NoAudioBurst kNoAudioBursts[] = {
    {"One1e20", {1e20f}, 1000, 1, 1},
    {"OneLargestFloat", {std::numeric_limits<float>::max()}, 1500, 1, 2},
    {"OneLowestFloat", {-std::numeric_limits<float>::max()}, 2000, 1, 3},
    {"One1_8e19", {1.8e19f}, 2001, 1, 1},
    {"OneJustAbove1e6", {1.0000001e6f}, 3000, 1, 3},
    {"NaNAndInfinities",
     {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()},
     1000, 4, 3},
    {"BurstOfPlusMinus1e20BothChannels", {1e20f, -1e20f}, 4000, 300, 3},
    {"TenthOfASecondOfTheLargestFloatLeft", {std::numeric_limits<float>::max()}, 4000, 4410, 1},
    {"MixedBurstRight",
     {3e38f, std::numeric_limits<float>::quiet_NaN(), -1e30f, std::numeric_limits<float>::infinity(), 2e6f}, 2000,
     1000, 2},
};

// One test per burst, so that each runs as a test of its own beside the others.
class EngineNoAudioSamples : public testing::TestWithParam<size_t> {};

TEST_P(EngineNoAudioSamples, EnterAsSilence) {
    const NoAudioBurst& c = kNoAudioBursts[GetParam()];
    const uint32_t total = 44100 + 9000;  // a second after the last burst ends, and more
    const std::vector<uint8_t> blob = tone_tracking_weights().bytes();
    const std::vector<float> input = stereo_noise(total);
    std::vector<float> dirty = input, zeros = input;
    for (uint32_t i = 0; i < c.frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            if (!(c.channels & (1 << ch))) continue;
            dirty[2 * (c.first_frame + i) + ch] = c.values[i % c.values.size()];
            zeros[2 * (c.first_frame + i) + ch] = 0.0f;
        }
    }
    const std::vector<float> out = run_busy_engine(blob, dirty), expected = run_busy_engine(blob, zeros);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        ASSERT_EQ(out[i], expected[i]) << i;
    }
    const std::vector<float> undisturbed = run_busy_engine(blob, input);
    for (size_t i = 2 * size_t{c.first_frame + c.frames + 44100}; i < out.size(); ++i)
        ASSERT_NEAR(out[i], undisturbed[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(Bursts, EngineNoAudioSamples, testing::Range<size_t>(0, std::size(kNoAudioBursts)),
                         [](const testing::TestParamInfo<size_t>& info) { return kNoAudioBursts[info.param].name; });

// Samples of ordinary size, up to 1e4 in magnitude, come out bit for bit as they did before the
// engine refused samples no audio reaches: the 64-bit FNV-1a hash of the output's bits, as that
// engine gave it, for loud noise with peaks of exactly +-1e4, quiet noise and denormal samples.
// Zero weights give every kernel table the same network result; a deliberate change to the
// arithmetic of the hop or the EQ changes the hash and must come with a new one.
TEST(EngineBlock, OrdinarySamplesComeOutAsBefore) {
    std::vector<float> x = stereo_noise(30000, 1e4f, 77);
    for (size_t i = 0; i < 30000; i += 997) x[2 * i + i % 2] = i % 3 ? 1e4f : -1e4f;
    const std::vector<float> quiet = stereo_noise(10000, 1e-3f, 78);
    std::copy(quiet.begin(), quiet.end(), x.begin() + 2 * 15000);
    for (size_t i = 0; i < 200; ++i) x[2 * (26000 + i)] = (i % 2 ? -1e-40f : 1e-40f);
    const std::vector<float> out = run_busy_engine(zero_blob(), x);
    uint64_t hash = 14695981039346656037ull;
    for (float v : out) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 0x2e57539d0708deeeull);
}

// Reset clears the signal state and keeps the settings: afterwards the engine behaves like a
// new one with the same settings.
TEST(EngineBlock, ResetStartsOverWithTheSettingsKept) {
    const EqBand shelf = {EQ_BAND_LOW_SHELF, 300.0f, -6.0f, 0.7f};
    auto configure = [&](nrx_handle* h) {
        nrx_set_output_trim_db(h, -3.0f);
        nrx_set_stereo_link(h, 2);
        nrx_set_mask_smoothing(h, 0.3f, 0);
        nrx_eq_set_band(h, 0, &shelf);
        nrx_eq_set_bypass(h, 0);
    };
    const std::vector<uint8_t> blob = tone_tracking_weights().bytes();
    Engine used = make_engine(blob, 10.0f), fresh = make_engine(blob, 10.0f);
    configure(used.get());
    std::vector<float> before = stereo_noise(7000, 0.9f, 7);
    process_in_blocks(used.get(), before, 480);
    ASSERT_EQ(nrx_reset(used.get()), NRX_OK);
    EXPECT_EQ(used->trim_target, std::pow(10.0f, -3.0f / 20.0f));
    EXPECT_EQ(used->stereo_link, 2u);
    EXPECT_EQ(nrx_eq_get_bypass(used.get()), 0);
    configure(fresh.get());
    nrx_reset(fresh.get());

    const std::vector<float> input = stereo_noise(6000, 0.7f, 99);
    std::vector<float> a = input, b = input;
    process_in_blocks(used.get(), a, 441);
    process_in_blocks(fresh.get(), b, 441);
    EXPECT_EQ(a, b);
}

#if !defined(_WIN32)
TEST(EngineBlock, ProcessingAllocatesNothing) {
    Engine e = make_engine(tone_tracking_weights().bytes(), 20.0f);
    const EqBand band = {EQ_BAND_PEAKING, 2000.0f, 3.0f, 2.0f};
    std::vector<float> x = stereo_noise(8000);
    std::vector<float> left(4000), right(4000);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    const long before = allocations_so_far();
    nrx_eq_set_band(e.get(), 0, &band);
    nrx_eq_set_bypass(e.get(), 0);
    for (uint32_t mode : {0u, 1u, 2u}) {
        nrx_set_stereo_link(e.get(), mode);
        nrx_process_interleaved(e.get(), x.data(), x.data(), 8000);
        nrx_process(e.get(), in, out, 4000);
    }
    nrx_reset(e.get());
    EXPECT_EQ(allocations_so_far(), before);
}
#endif

}  // namespace
