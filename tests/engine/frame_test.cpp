// One hop: the transform, mask smoothing, the mask's effect through the gain, stereo link
// modes and the limiter.
#include <algorithm>
#include <complex>
#include <cstring>

#include "cpu_features.h"
#include "engine_fixture.h"
#include "fft.h"
#include "kernels.h"
#include "mask_smoothing.h"

namespace {

using namespace nrx_test;

struct Transform {
    const nrx::Kernels& kernels;
    nrx::FftTables tables;
    float re[256];
    float im[256];
    explicit Transform(const nrx::Kernels& k = nrx::kernels_for_this_cpu()) : kernels(k) { nrx::fft_init(tables); }
    void run() { kernels.fft256(tables, re, im); }
};

struct RealRoute {
    const nrx::Kernels& kernels;
    nrx::FftTables tables;
    explicit RealRoute(const nrx::Kernels& k = nrx::kernels_for_this_cpu()) : kernels(k) { nrx::fft_init(tables); }
    void forward(const float* x, float* re, float* im) const { kernels.real_fft256(tables, x, re, im); }
    void inverse(const float* re, const float* im, float* x) const { kernels.real_inverse_fft256(tables, re, im, x); }
};

TEST(EngineFrame, FftOfImpulseAndConstant) {
    Transform t;
    for (int i = 0; i < 256; ++i) t.re[i] = t.im[i] = 0.0f;
    t.re[0] = 1.0f;
    t.run();
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(t.re[k], 1.0f) << k;
        ASSERT_EQ(t.im[k], 0.0f) << k;
    }
    for (int i = 0; i < 256; ++i) t.re[i] = 1.0f, t.im[i] = 0.0f;
    t.run();
    EXPECT_EQ(t.re[0], 256.0f);
    EXPECT_EQ(t.im[0], 0.0f);
    for (int k = 1; k < 256; ++k) {
        ASSERT_NEAR(t.re[k], 0.0f, 1e-4f) << k;
        ASSERT_NEAR(t.im[k], 0.0f, 1e-4f) << k;
    }
}

// Natural-order output against a double-precision DFT, and the conjugate trick as an inverse.
TEST(EngineFrame, FftMatchesTheDftAndInvertsThroughTheConjugate) {
    Transform t;
    const std::vector<float> noise = stereo_noise(256, 1.0f, 3);
    for (int i = 0; i < 256; ++i) t.re[i] = noise[2 * i], t.im[i] = noise[2 * i + 1];
    const double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> expected(256);
    for (int k = 0; k < 256; ++k)
        for (int n = 0; n < 256; ++n)
            expected[k] += std::complex<double>(t.re[n], t.im[n]) * std::polar(1.0, -2 * pi * k * n / 256);
    t.run();
    for (int k = 0; k < 256; ++k) {
        ASSERT_NEAR(t.re[k], expected[k].real(), 2e-5) << k;
        ASSERT_NEAR(t.im[k], expected[k].imag(), 2e-5) << k;
    }
    for (float& v : t.im) v = -v;
    t.run();
    for (int n = 0; n < 256; ++n) {
        ASSERT_NEAR(t.re[n] / 256.0f, noise[2 * n], 1e-6f) << n;
        ASSERT_NEAR(-t.im[n] / 256.0f, noise[2 * n + 1], 1e-6f) << n;
    }
}

// Every build runs the same butterflies in the same order: bit for bit the same spectrum.
TEST(EngineFrame, FftIsTheSameInEveryBuild) {
    if (!nrx::cpu_has_avx2_fma_f16c()) GTEST_SKIP() << "only the SSE2 kernels run on this CPU";
    Transform sse2(nrx::kernels_sse2()), avx2(nrx::kernels_avx2());
    const std::vector<float> noise = stereo_noise(256, 100.0f, 8);
    for (int i = 0; i < 256; ++i) {
        sse2.re[i] = avx2.re[i] = noise[2 * i];
        sse2.im[i] = avx2.im[i] = noise[2 * i + 1];
    }
    sse2.run();
    avx2.run();
    EXPECT_EQ(std::memcmp(sse2.re, avx2.re, sizeof sse2.re), 0);
    EXPECT_EQ(std::memcmp(sse2.im, avx2.im, sizeof sse2.im), 0);

    // The real frame's route, both ways, on a frame and on a spectrum of unrelated values.
    const RealRoute real_sse2(nrx::kernels_sse2()), real_avx2(nrx::kernels_avx2());
    float bins[2][2][256] = {}, frames[2][256];  // the route fills bins 0..128 of 256
    real_sse2.forward(noise.data(), bins[0][0], bins[0][1]);
    real_avx2.forward(noise.data(), bins[1][0], bins[1][1]);
    EXPECT_EQ(std::memcmp(bins[0], bins[1], sizeof bins[0]), 0);
    real_sse2.inverse(noise.data(), noise.data() + 256, frames[0]);
    real_avx2.inverse(noise.data(), noise.data() + 256, frames[1]);
    EXPECT_EQ(std::memcmp(frames[0], frames[1], sizeof frames[0]), 0);
}

// The hop's route for a real frame: bins 0..128 through one half-size complex transform, and
// back. Against the full complex transform on the same frame, and the inverse against the
// conjugate trick on the completed spectrum, each within a few rounding errors of the largest
// magnitude; bins 0 and 128 come out real.
float largest_magnitude(const float* a, const float* b, int n) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max({m, std::fabs(a[i]), std::fabs(b ? b[i] : 0.0f)});
    return m;
}

std::vector<std::vector<float>> real_frames() {
    std::vector<std::vector<float>> frames;
    const std::vector<float> noise = stereo_noise(256, 1.0f, 21);
    frames.emplace_back(noise.begin(), noise.begin() + 256);
    frames.emplace_back(256, 0.0f);
    frames.back()[0] = 1.0f;  // impulse
    frames.emplace_back(256, 1.0f);  // constant
    frames.emplace_back(256, 0.0f);
    for (int i = 0; i < 256; ++i) frames.back()[i] = float(1e4 * std::cos(2 * 3.14159265358979 * 37.25 * i / 256));
    frames.emplace_back(256, 0.0f);
    for (int i = 0; i < 256; ++i) frames.back()[i] = i % 2 ? -3e-3f : 5e-3f;  // Nyquist and DC
    return frames;
}

TEST(EngineFrame, RealFrameRouteMatchesTheComplexTransform) {
    const RealRoute route;
    Transform full;
    const std::vector<std::vector<float>> frames = real_frames();
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const std::vector<float>& x = frames[f];
        float re[256], im[256];
        route.forward(x.data(), re, im);
        for (int i = 0; i < 256; ++i) full.re[i] = x[i], full.im[i] = 0.0f;
        full.run();
        const float tolerance = 1e-6f * largest_magnitude(full.re, full.im, 129);
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[128], 0.0f);
        for (int k = 0; k <= 128; ++k) {
            ASSERT_NEAR(re[k], full.re[k], tolerance) << k;
            ASSERT_NEAR(im[k], full.im[k], tolerance) << k;
        }

        // Back: the frame times 256, as the conjugate trick on the completed spectrum gives it.
        float back[256];
        route.inverse(re, im, back);
        Transform trick;
        for (int u = 0; u <= 128; ++u) trick.re[u] = re[u], trick.im[u] = -im[u];
        for (int u = 1; u < 128; ++u) trick.re[256 - u] = re[u], trick.im[256 - u] = im[u];
        trick.run();
        const float scale = largest_magnitude(trick.re, nullptr, 256);
        for (int n = 0; n < 256; ++n) {
            ASSERT_NEAR(back[n], trick.re[n], 1e-6f * scale) << n;
            ASSERT_NEAR(back[n] / 256.0f, x[n], 2e-6f * largest_magnitude(x.data(), nullptr, 256)) << n;
        }
    }
    // The inverse reads bins 0 and 128 as real whatever their imaginary parts hold, and may
    // write over its input.
    float re[256] = {}, im[256] = {};
    re[0] = 1.0f;
    re[128] = 0.5f;
    im[0] = 7.0f;
    im[128] = -7.0f;
    route.inverse(re, im, re);
    for (int n = 0; n < 256; ++n) ASSERT_EQ(re[n], n % 2 ? 0.5f : 1.5f) << n;
}

TEST(EngineFrame, MaskSmoothingInFrequencyAndTime) {
    float mask[nrx::kPaddedBins] = {}, previous[nrx::kPaddedBins] = {}, scratch[nrx::kPaddedBins];
    mask[0] = 1.0f;
    nrx::smooth_mask(mask, previous, scratch, 0.0f, true);
    EXPECT_EQ(mask[0], 0.75f);
    EXPECT_EQ(mask[1], 0.25f);
    EXPECT_EQ(mask[2], 0.0f);
    EXPECT_EQ(previous[0], 0.75f);  // kept also when alpha is 0

    // A step from 0 to 1 reaches 1 - 0.95^n after n hops.
    for (float& v : previous) v = 0.0f;
    for (int n = 1; n <= 40; ++n) {
        for (int k = 0; k < 129; ++k) mask[k] = 1.0f;
        nrx::smooth_mask(mask, previous, scratch, 0.95f, false);
        ASSERT_NEAR(mask[64], 1.0 - std::pow(0.95, n), 2e-6) << n;
    }

    // Frequency smoothing runs on the new mask before time smoothing mixes in the previous one:
    // a previous peak comes through at alpha and does not spread to its neighbours.
    for (float& v : mask) v = 0.0f;
    for (float& v : previous) v = 0.0f;
    previous[5] = 1.0f;
    nrx::smooth_mask(mask, previous, scratch, 0.5f, true);
    EXPECT_EQ(mask[5], 0.5f);
    EXPECT_EQ(mask[4], 0.0f);
    EXPECT_EQ(previous[5], 0.5f);
}

// The enhancement gain and the output trim move 3/10 of the way to their targets per hop.
TEST(EngineFrame, GainAndTrimMoveThreeTenthsOfTheWayPerHop) {
    Engine e = make_engine(zero_blob(), 0.0f);
    std::vector<float> silence(2 * 256, 0.0f);
    process_in_blocks(e.get(), silence, 256);  // primes, then one hop at the targets
    ASSERT_EQ(nrx_set_gain_db(e.get(), 10.0f), NRX_OK);
    ASSERT_EQ(nrx_set_output_trim_db(e.get(), -20.0f), NRX_OK);
    float gain = 1.0f, trim = 1.0f;
    for (int hop = 0; hop < 3; ++hop) {
        std::vector<float> x(2 * 128, 0.0f);
        process_in_blocks(e.get(), x, 128);
        gain = gain + (e->gain_target - gain) * 0.3f;
        trim = trim + (e->trim_target - trim) * 0.3f;
        EXPECT_EQ(e->gain, gain) << hop;
        EXPECT_EQ(e->trim, trim) << hop;
    }
}

// Amplitude of a sine of frequency hz in one channel of interleaved audio over [from, to).
double sine_amplitude(const std::vector<float>& x, int channel, double hz, size_t from, size_t to) {
    const double pi = 3.14159265358979323846;
    std::complex<double> sum;
    for (size_t t = from; t < to; ++t) sum += double(x[2 * t + channel]) * std::polar(1.0, -2 * pi * hz * t / 44100.0);
    return 2.0 * std::abs(sum) / double(to - from);
}

// Zero weights make the mask sigmoid(out.b): a bias of +20 puts the whole gain on a bin, -20
// none of it. A tone in a masked bin scales by sqrt(gain); one in an unmasked bin is unchanged.
TEST(EngineFrame, OutputBiasesSteerTheGainPerBin) {
    nrx_tools::WeightsBlobWriter w;
    for (uint32_t k = 0; k < nrx::kBins; ++k) w.at(nrx::kOutB, k) = k >= 5 && k <= 15 ? 20.0f : -20.0f;
    const std::vector<uint8_t> blob = w.bytes();
    struct Case {
        float gain_db;
        double masked_scale;
    } cases[] = {{20.0f, 10.0}, {-60.0f, 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain_db);
        Engine e = make_engine(blob, c.gain_db);
        nrx_set_limiter(e.get(), 0, 0.0f);
        nrx_set_mask_smoothing(e.get(), 0.0f, 0);
        const double masked = bin_hz(10), unmasked = bin_hz(60);
        std::vector<float> x = stereo_sine(16384, masked, 0.05, unmasked);
        process_in_blocks(e.get(), x, 512);
        EXPECT_NEAR(sine_amplitude(x, 0, masked, 4096, 16384) / 0.05, c.masked_scale, c.masked_scale * 1e-3);
        EXPECT_NEAR(sine_amplitude(x, 1, unmasked, 4096, 16384) / 0.05, 1.0, 1e-3);
    }
}

// Masks of the last hop, read before the next one.
struct HopMasks {
    std::vector<float> left, right;
};

HopMasks masks_after(uint32_t link_mode, const std::vector<float>& input) {
    Engine e = make_engine(tone_tracking_weights().bytes());
    nrx_set_stereo_link(e.get(), link_mode);
    nrx_set_mask_smoothing(e.get(), 0.0f, 0);  // the network's masks as they are
    std::vector<float> x = input;
    process_in_blocks(e.get(), x, 128);
    return {std::vector<float>(e->mask[0], e->mask[0] + 129), std::vector<float>(e->mask[1], e->mask[1] + 129)};
}

TEST(EngineFrame, StereoLinkModesCombineTheMasks) {
    const int left_bin = 10, right_bin = 40;
    const std::vector<float> tones = stereo_sine(2048, bin_hz(left_bin), 0.5, bin_hz(right_bin));
    const HopMasks independent = masks_after(0, tones);
    EXPECT_GT(independent.left[left_bin], 0.99f);
    EXPECT_LT(independent.left[right_bin], 0.01f);
    EXPECT_GT(independent.right[right_bin], 0.99f);
    EXPECT_LT(independent.right[left_bin], 0.01f);

    const HopMasks larger = masks_after(2, tones);
    for (int k = 0; k < 129; ++k) {
        EXPECT_EQ(larger.left[k], std::max(independent.left[k], independent.right[k])) << k;
        EXPECT_EQ(larger.right[k], larger.left[k]) << k;
    }
    const HopMasks mid = masks_after(1, tones);
    EXPECT_EQ(mid.left, mid.right);
    EXPECT_GT(mid.left[left_bin], 0.99f);
    EXPECT_GT(mid.left[right_bin], 0.99f);

    // Two streams read each weight row once for both; the result is the same as one stream.
    const std::vector<float> same = stereo_sine(2048, bin_hz(left_bin), 0.5);
    const HopMasks two = masks_after(0, same), one = masks_after(1, same);
    EXPECT_EQ(two.left, two.right);
    EXPECT_EQ(two.left, one.left);
}

// Weights far larger than a trained model's overflow the network on a loud frame: bins 0 and 1
// feed +-3e38 into the first layer's update gate, which is inf - inf = NaN once both bins hold a
// power above about 1.1, and a NaN state would keep every later mask NaN. The stream instead
// gets no mask for such a hop and starts over; the output stays finite, and a second after the
// loud passage it is the output of the quiet input again.
TEST(EngineFrame, NetworkOverflowRestartsTheStream) {
    nrx_tools::WeightsBlobWriter w;
    for (uint32_t j = 0; j < nrx::kHidden; ++j) {
        w.at(nrx::kGru1Wih, 128 + j, 0) = 3e38f;
        w.at(nrx::kGru1Wih, 128 + j, 1) = -3e38f;
    }
    const std::vector<uint8_t> blob = w.bytes();
    const size_t loud_from = 8000, loud_to = 20000, total = loud_to + 44100 + 4000;
    const std::vector<float> quiet = stereo_noise(total, 0.01f, 5);
    std::vector<float> loud = quiet;
    const std::vector<float> burst = stereo_noise(loud_to - loud_from, 1.0f, 6);
    std::copy(burst.begin(), burst.end(), loud.begin() + 2 * loud_from);
    for (uint32_t link : {0u, 1u}) {
        SCOPED_TRACE(link);
        std::vector<float> outputs[2] = {quiet, loud};
        for (std::vector<float>& x : outputs) {
            Engine e = make_engine(blob, 20.0f);
            nrx_set_stereo_link(e.get(), link);
            process_in_blocks(e.get(), x, 441);
        }
        for (size_t i = 0; i < outputs[1].size(); ++i) ASSERT_TRUE(std::isfinite(outputs[1][i])) << i;
        for (size_t i = 2 * (loud_to + 44100); i < outputs[1].size(); ++i)
            ASSERT_NEAR(outputs[1][i], outputs[0][i], 1e-6f) << i;
    }
}

TEST(EngineFrame, LimiterHoldsTheCeilingAndReleasesSlowly) {
    const std::vector<float> loud = stereo_sine(8192, 1000.0, 1.0);
    Engine e = make_engine(zero_blob(), 0.0f);
    std::vector<float> x = loud;
    // Hop 2 is the first that produces output (from input 0..127, peak of the sine there).
    process_in_blocks(e.get(), x, 128);
    float peak = 0.0f;
    for (int i = 0; i < 128; ++i) peak = std::max(peak, std::fabs(loud[2 * i]));
    Engine first = make_engine(zero_blob(), 0.0f);
    std::vector<float> two_hops(loud.begin(), loud.begin() + 2 * 256);
    process_in_blocks(first.get(), two_hops, 256);
    EXPECT_NEAR(first->limiter_gain, 0.8912509f / peak, 1e-4f);
    for (float v : x) ASSERT_LE(std::fabs(v), 0.98855f);

    // At a 0 dB threshold the ceiling scale fires on the peaks; one factor for both channels
    // keeps a right channel at half the left one at exactly half.
    Engine ceiling = make_engine(zero_blob(), 0.0f);
    nrx_set_limiter(ceiling.get(), 1, 0.0f);
    std::vector<float> image = loud;
    for (size_t i = 0; i < image.size(); i += 2) image[i + 1] = 0.5f * image[i];
    process_in_blocks(ceiling.get(), image, 128);
    float loudest = 0.0f;
    for (size_t i = 0; i < image.size(); i += 2) {
        loudest = std::max(loudest, std::fabs(image[i]));
        ASSERT_NEAR(image[i + 1], 0.5f * image[i], 1e-5f) << i / 2;
    }
    EXPECT_GT(loudest, 0.988f);
    EXPECT_LE(loudest, 0.98855f);

    // Disabled: the gain recovers by 6 % of the distance per hop and loud samples pass.
    Engine off = make_engine(zero_blob(), 0.0f);
    nrx_set_limiter(off.get(), 0, -1.0f);
    std::vector<float> hot = stereo_sine(1024, 1000.0, 1.2);
    process_in_blocks(off.get(), hot, 256);
    off->limiter_gain = 0.5f;
    std::vector<float> one_hop(2 * 128, 0.0f);
    process_in_blocks(off.get(), one_hop, 128);
    EXPECT_FLOAT_EQ(off->limiter_gain, 0.53f);
    float hottest = 0.0f;
    for (float v : hot) hottest = std::max(hottest, std::fabs(v));
    EXPECT_GT(hottest, 1.1f);
}

}  // namespace
