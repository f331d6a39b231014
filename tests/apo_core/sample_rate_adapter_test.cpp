#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "algorithm_host.h"
#include "capture_recorder.h"
#include "sample_rate_adapter.h"
#include "test_plugin_probe.h"
#include "test_support.h"

using namespace pelwark::windows_apo;
using namespace apo_test;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Engine path of the stand-in engine (256 engine frames) plus the adapter's 2 host frames.
constexpr double kStreamDelay = 256.0 * 48000.0 / 44100.0 + 2.0;

// The adapter takes its output buffer separately.
DspProcessArgs Block(const float* in, uint32_t frames, uint32_t flags = 0) {
    return MakeArgs(in, nullptr, frames, flags);
}

// An engine instance behind a 48,000 Hz adapter with blocks of up to 480 frames.
class AdapterFixture : public ::testing::Test {
protected:
    void Build(const fs::path& library_path) {
        std::string message;
        ASSERT_TRUE(library.Load(Wide(library_path), message)) << message;
        ASSERT_EQ(adapter.Init(48000, 44100, 2, 480, 0), kDspOk);
        const DspConfig config = MakeDspConfig(kDspRoleRender, 44100, 2, adapter.MaxEngineFrames(), 281);
        ASSERT_EQ(instance.Create(library, &config, nullptr, 0), kDspOk);
        ASSERT_EQ(adapter.Init(48000, 44100, 2, 480, instance.GetLatency()), kDspOk);
    }

    ScratchDirectory dir;
    AlgorithmLibrary library;
    AlgorithmInstance instance;
    SampleRateAdapter adapter;
    CaptureRecorder recorder;
};

TEST(SampleRateAdapter, InitSizesAndRefusals) {
    SampleRateAdapter adapter;
    ASSERT_EQ(adapter.Init(48000, 44100, 2, 480, 256), kDspOk);
    EXPECT_EQ(adapter.MaxEngineFrames(), 443u);
    EXPECT_EQ(adapter.LatencyFrames(), 281u);
    ASSERT_EQ(adapter.Init(48000, 44100, 2, 480, 0), kDspOk);
    EXPECT_EQ(adapter.LatencyFrames(), 2u);

    struct Case {
        uint32_t host, engine, channels, max_frames;
    } refused[] = {{44100, 44100, 2, 480}, {48000, 48000, 2, 480}, {48000, 44100, 0, 480}, {48000, 44100, 2, 0}};
    for (const Case& c : refused) {
        EXPECT_EQ(adapter.Init(c.host, c.engine, c.channels, c.max_frames, 256), kDspUnsupportedFormat);
    }
}

TEST(SampleRateAdapter, ProcessBeforeInitIsRefused) {
    SampleRateAdapter adapter;
    AlgorithmInstance instance;
    CaptureRecorder recorder;
    float out[2] = {};
    const float in[2] = {};
    DspProcessArgs args = Block(in, 1);
    EXPECT_EQ(adapter.Process(instance, &args, out, recorder), kDspNotReady);
}

TEST_F(AdapterFixture, RandomBlockSizesNeverStarveAndKeepTheDelay) {
    Build(StageFakeEngine(dir.path()));
    std::mt19937 random(1234);
    std::uniform_int_distribution<uint32_t> size(1, 480);
    std::vector<float> in(2 * 480), out(2 * 480);
    const double step = 2.0 * kPi * 440.0 / 48000.0;
    uint64_t position = 0;
    double worst = 0.0;
    while (position < 96000) {
        const uint32_t frames = size(random);
        for (uint32_t k = 0; k < frames; ++k) {
            in[2 * k] = static_cast<float>(0.5 * std::sin(step * double(position + k)));
            in[2 * k + 1] = -in[2 * k];
        }
        DspProcessArgs args = Block(in.data(), frames);
        ASSERT_EQ(adapter.Process(instance, &args, out.data(), recorder), kDspOk) << "at frame " << position;
        for (uint32_t k = 0; k < frames; ++k) {
            const double o = double(position + k);
            if (o < 400) continue;
            const double expected = 0.5 * std::sin(step * (o - kStreamDelay));
            worst = std::max(worst, std::fabs(out[2 * k] - expected));
            worst = std::max(worst, std::fabs(out[2 * k + 1] + expected));
        }
        position += frames;
    }
    EXPECT_LT(worst, 3e-3);
}

TEST_F(AdapterFixture, OutputStartsTwoFramesLateAndCarriesThePosition) {
    const fs::path path = StageLibrary(dir.path(), TestLibraryFileName("test_plugin"));
    LoadedLibrary loaded(path);
    TestPluginProbe* probe = loaded.Probe<TestPluginProbe>("test_plugin_probe");
    probe->passthrough = 1;
    Build(path);

    std::vector<float> in(2 * 480, 0.7f), out(2 * 480, -1.0f);
    DspProcessArgs args = Block(in.data(), 480);
    ASSERT_EQ(adapter.Process(instance, &args, out.data(), recorder), kDspOk);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[4], 0.7f);
    EXPECT_EQ(probe->last_position, 0u);
    ASSERT_EQ(adapter.Process(instance, &args, out.data(), recorder), kDspOk);
    EXPECT_EQ(probe->last_position, 441u);  // a block of 480 host frames yields 441 engine frames

    // Silent blocks need no input: the engine gets zeros and the ring still feeds the output.
    DspProcessArgs silent = Block(nullptr, 480, kDspFlagSilentInput);
    ASSERT_EQ(adapter.Process(instance, &silent, out.data(), recorder), kDspOk);
    EXPECT_FLOAT_EQ(out[0], 0.7f);
    ASSERT_EQ(adapter.Process(instance, &silent, out.data(), recorder), kDspOk);
    EXPECT_EQ(out[2 * 479], 0.0f);

    // A reset starts the two-frame delay again.
    DspProcessArgs reset = Block(in.data(), 480, kDspFlagResetFirst);
    ASSERT_EQ(adapter.Process(instance, &reset, out.data(), recorder), kDspOk);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[4], 0.7f);
    EXPECT_EQ(probe->last_position, 0u);
}

TEST_F(AdapterFixture, FeedsEngineTapsAndStopsOnAnEngineFailure) {
    const fs::path path = StageLibrary(dir.path(), TestLibraryFileName("test_plugin"));
    LoadedLibrary loaded(path);
    TestPluginProbe* probe = loaded.Probe<TestPluginProbe>("test_plugin_probe");
    Build(path);
    std::string message;
    ASSERT_TRUE(recorder.Configure(2, 48000, 44100, 1, message));

    std::vector<float> in(2 * 480, 0.25f), out(2 * 480, 0.0f);
    DspProcessArgs args = Block(in.data(), 480);
    ASSERT_EQ(adapter.Process(instance, &args, out.data(), recorder), kDspOk);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::AlgorithmIn), 441u);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::AlgorithmOut), 441u);

    probe->fail_process_at = probe->process_count + 1;
    std::fill(out.begin(), out.end(), 9.0f);
    EXPECT_EQ(adapter.Process(instance, &args, out.data(), recorder), kDspFailed);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::AlgorithmIn), 882u);
    EXPECT_EQ(recorder.WrittenFrames(CaptureTap::AlgorithmOut), 441u);
    EXPECT_EQ(out[0], 9.0f);  // nothing written on failure
}

TEST_F(AdapterFixture, BlockFarBeyondItsSizeFailsInsteadOfOverrunning) {
    Build(StageFakeEngine(dir.path()));
    std::vector<float> in(2 * 2000, 0.1f), out(2 * 2000);
    DspProcessArgs args = Block(in.data(), 2000);
    EXPECT_EQ(adapter.Process(instance, &args, out.data(), recorder), kDspFailed);
    DspProcessArgs no_output = Block(in.data(), 10);
    EXPECT_EQ(adapter.Process(instance, &no_output, nullptr, recorder), kDspInvalidArgument);
    DspProcessArgs no_input = Block(nullptr, 10);
    EXPECT_EQ(adapter.Process(instance, &no_input, out.data(), recorder), kDspInvalidArgument);
}

}  // namespace
