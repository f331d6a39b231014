// The runtime with the system's own engine library and the reference weights, loaded through
// the same dynamic-library path as on Windows.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime_fixture.h"

using namespace pelwark::windows_apo;
using namespace apo_test;

namespace {

// Adds nothing; RuntimeFixture supplies the scratch directory, runtime, service and message used
// below.
class RealEngine : public RuntimeFixture {};

TEST_F(RealEngine, QueryReportsTheEngine) {
    AlgorithmLibrary library;
    ASSERT_TRUE(library.Load(Wide(StageRealEngine(dir.path())), message)) << message;
    // The system's engine library loads in compat mode.
    EXPECT_EQ(library.Mode(), kLibraryCompat);
    const DspConfig config = MakeDspConfig(kDspRoleRender, 44100, 2, 443, 281);
    DspInfo info{};
    info.size = sizeof(DspInfo);
    ASSERT_EQ(library.Query(&config, &info), kDspOk);
    EXPECT_EQ(info.latency, 256u);
    EXPECT_EQ(info.state_bytes, 50800u);
    EXPECT_EQ(info.model_bytes, 1851424u);
    EXPECT_EQ(info.role_mask, 6u);
    EXPECT_EQ(info.param_count, 2u);
    EXPECT_STREQ(info.id, "pelwark.nrx.native.v1");
}

TEST_F(RealEngine, ImpulseComesOutAtTheReportedLatency) {
    // 44,100 Hz: the engine alone, bypassed until the service says otherwise: exactly 256 frames.
    Configure(Render44k(StageRealEngine(dir.path())));
    ASSERT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    std::vector<float> response = ImpulseResponse(441 * 4, 300, 441);
    // The peak lands at 300 + 256 = 556, the impulse position plus the engine's 256-frame latency,
    // with its height kept at 1.
    EXPECT_EQ(PeakIndex(response), 556u);
    EXPECT_NEAR(response[556], 1.0f, 1e-6f);

    // 48,000 Hz: through the rate adapter, 280.6 frames late, reported as 281.
    ScratchDirectory other;
    Configure(Render48k(StageRealEngine(other.path())));
    ASSERT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    // 256 frames at 44,100 Hz last 256 × 48000 / 44100 ≈ 278.6 frames at 48,000 Hz; with 2 more
    // from the adapter that is 280.6, rounded up to 281.
    EXPECT_EQ(runtime.LatencyFrames(), 281u);
    response = ImpulseResponse(480 * 4, 300);
    // 300 + 281 = 581, the reported latency measured from the impulse.
    EXPECT_EQ(PeakIndex(response), 581u);
    double sum = 0.0, centre = 0.0;
    for (size_t i = 0; i < response.size(); ++i) {
        sum += response[i];
        centre += response[i] * double(i);
    }
    // A sum near 1 shows the adapter keeps unity gain while it spreads the impulse over a few
    // frames.
    EXPECT_NEAR(sum, 1.0, 0.1);
    // The response's centroid, measured from the impulse at 300, must sit within half a frame of
    // the 280.6-frame figure above.
    EXPECT_NEAR(centre / sum - 300.0, 256.0 * 48000.0 / 44100.0 + 2.0, 0.5);
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
}

TEST_F(RealEngine, EnhancementRaisesTheProcessingGain) {
    Configure(Render48k(StageRealEngine(dir.path())));
    ASSERT_EQ(pelwark::PublishEffectControl(service, false, false, 0.4f), 0u);  // 12 dB
    AudioBlock block(480, 2);
    // Phase step for a 1 kHz tone at 48 kHz; 200 blocks of 480 frames give two seconds at
    // amplitude 0.02, the same on both channels.
    const double step = 2.0 * 3.14159265358979 * 1000.0 / 48000.0;
    for (uint32_t b = 0; b < 200; ++b) {
        for (uint32_t k = 0; k < 480; ++k) {
            const float x = static_cast<float>(0.02 * std::sin(step * double(b * 480 + k)));
            block.in[2 * k] = x;
            block.in[2 * k + 1] = x;
        }
        DspProcessArgs args = block.Args();
        ASSERT_EQ(runtime.Process(&args), kDspOk);
    }
    const pelwark::ApoDiagnostics d = Diagnostics();
    EXPECT_EQ(d.pipeline_mode, kPipelineEngineActive);
    EXPECT_TRUE(d.processing_gain_valid);
    // Only a gain reading above 6 dB passes, so a bypassed engine at roughly 0 dB would fail here.
    EXPECT_GT(d.processing_gain_db, 6.0f);
}

}  // namespace
