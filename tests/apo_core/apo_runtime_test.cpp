/*
 * Tests the audio runtime through the shared RuntimeFixture: each test calls Configure with a
 * render or capture format, drives Process over AudioBlock buffers and then checks the pipeline
 * mode, reported latency, last algorithm error and the diagnostics snapshot. Engines come from
 * test libraries staged into scratch directories. Probes exported by the loaded libraries let a
 * test read what the engine received (bypass, gain, tuning, EQ, call counts) and force failures.
 * Timing is checked with impulse responses: the peak lands at the impulse's frame plus the
 * reported latency.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "fake_nrx_probe.h"
#include "path_text.h"
#include "runtime_fixture.h"
#include "test_plugin_probe.h"

using namespace pelwark::windows_apo;
using namespace apo_test;

namespace {

class Runtime : public RuntimeFixture {};

TEST_F(Runtime, EngineBehindTheAdapterReportsItsLatency) {
    Configure(Render48k(StageFakeEngine(dir.path())));
    EXPECT_EQ(message, "loaded algorithm: pelwark.nrx.native.v1");
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    // 281 frames at 48 kHz. The failure cases below expect this same figure from the pass-through,
    // so falling back never shifts the output in time.
    EXPECT_EQ(runtime.LatencyFrames(), 281u);
    const pelwark::ApoDiagnostics d = Diagnostics();
    EXPECT_EQ(d.sample_rate, 48000u);
    EXPECT_EQ(d.channels, 2u);
    EXPECT_TRUE(d.algorithm_requested);
    EXPECT_EQ(d.pipeline_mode, kPipelineEngineActive);
    EXPECT_EQ(d.lock_count, 1u);

    ScratchDirectory other;  // the first library is still loaded: never overwrite it
    Configure(Render44k(StageFakeEngine(other.path())));
    // At 44.1 kHz the reported latency drops to the engine's own 256 frames.
    EXPECT_EQ(runtime.LatencyFrames(), 256u);
    // The stand-in engine is a pure 256-frame delay.
    const std::vector<float> response = ImpulseResponse(441 * 3, 100, 441);
    // The impulse at frame 100 plus the 256-frame delay gives a peak at 356. The unit gain shows
    // the path adds no scaling.
    EXPECT_EQ(PeakIndex(response), 356u);
    EXPECT_EQ(response[356], 1.0f);
}

// Each case builds a broken engine path in its own scratch directory and expects the pass-through
// with its error code. The impulse at frame 30 must still peak at 30 + 281 = 311.
TEST_F(Runtime, EveryEnginePathFailureKeepsTheLatencyInThePassThrough) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> stage;
        uint32_t error;
        std::string message_prefix;
    } cases[] = {
        {"library missing", [](const fs::path& d) { return d / "nrx-missing"; }, kDspNotSupported,
         "algorithm DLL unavailable (LoadLibraryW failed with error "},
        {"weights missing",
         [](const fs::path& d) { return StageLibrary(d, TestLibraryFileName("fake_nrx_full")); },
         kDspNotSupported, "algorithm DLL unavailable (NRX model sidecar not found: "},
        {"engine version 2", [](const fs::path& d) { return StageFakeEngine(d, "fake_nrx_major2"); },
         kDspNotSupported, "algorithm DLL unavailable (Unsupported NRX ABI major version 2); using fallback"},
        {"weights rejected",
         [](const fs::path& d) { return StageFakeEngine(d, "fake_nrx_full", {'B', 'A', 'D', '!'}); }, kDspRejected,
         "algorithm rejected the requested stream; using fallback"},
    };
    for (const Case& c : cases) {
        ScratchDirectory case_dir;
        Configure(Render48k(c.stage(case_dir.path())));
        // rfind(prefix, 0) == 0 is a starts-with test, because several messages go on with an OS
        // error code or a path.
        EXPECT_EQ(message.rfind(c.message_prefix, 0), 0u) << c.name << ": " << message;
        EXPECT_EQ(runtime.PipelineMode(), kPipelinePassThrough) << c.name;
        EXPECT_EQ(runtime.LastAlgorithmError(), c.error) << c.name;
        EXPECT_EQ(runtime.LatencyFrames(), 281u) << c.name;
        const std::vector<float> response = ImpulseResponse(960, 30);
        EXPECT_EQ(PeakIndex(response), 311u) << c.name;
        EXPECT_EQ(response[311], 1.0f) << c.name;
        EXPECT_EQ(Diagnostics().last_algorithm_error, c.error) << c.name;
    }
}

// The probe writes into the loaded library's state, so each value set here is what the plugin
// reports at the next Configure.
TEST_F(Runtime, PluginThatMisreportsItselfIsRejected) {
    const fs::path path = StageLibrary(dir.path(), TestLibraryFileName("test_plugin"));
    LoadedLibrary loaded(path);
    TestPluginProbe* probe = loaded.Probe<TestPluginProbe>("test_plugin_probe");
    for (int variant = 0; variant < 2; ++variant) {
        probe->reported_latency = variant == 0 ? kPluginLatency + 1 : 0;  // latency differs from its query
        probe->role_mask = variant == 1 ? 4 : 0;                         // capture only
        Configure(Render48k(path));
        EXPECT_EQ(runtime.PipelineMode(), kPipelinePassThrough);
        EXPECT_EQ(runtime.LastAlgorithmError(), kDspRejected);
        EXPECT_EQ(runtime.LatencyFrames(), 281u);
    }
    // With both fields back to zero, the same library passes its checks and becomes the active
    // engine.
    probe->reported_latency = 0;
    probe->role_mask = 0;
    Configure(Render48k(path));
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    EXPECT_EQ(runtime.LatencyFrames(), 111u);  // ceil(100 * 48000 / 44100) + 2
}

// A capture stream with no library, at 96 kHz and 6 channels, must come out bit-identical and
// undelayed.
TEST_F(Runtime, CaptureAndOtherFormatsPassThroughUndelayed) {
    PipelineConfig capture;
    capture.mode = kDspRoleCapture;
    capture.sample_rate = 96000;
    capture.channels = 6;
    capture.latency_frames = 0;
    Configure(capture);
    EXPECT_EQ(message, "no algorithm DLL configured; using fallback");
    EXPECT_EQ(runtime.PipelineMode(), kPipelinePassThrough);
    EXPECT_EQ(runtime.LatencyFrames(), 0u);
    AudioBlock block(480, 6);
    // A ramp makes any delay, reordering or channel swap show up in the comparison.
    for (size_t i = 0; i < block.in.size(); ++i) block.in[i] = static_cast<float>(i);
    DspProcessArgs args = block.Args();
    ASSERT_EQ(runtime.Process(&args), kDspOk);
    EXPECT_EQ(block.out, block.in);
}

// Each entry changes one field of an otherwise valid 48 kHz render config, just past a limit: rate
// 7999 or 192001, 33 channels, 65537 frames, mode 3, algorithm rate 7000.
TEST_F(Runtime, InvalidConfigurationsFail) {
    const auto with = [this](auto change) {
        PipelineConfig config = Render48k({});
        change(config);
        return config;
    };
    const PipelineConfig invalid[] = {
        with([](PipelineConfig& c) { c.sample_rate = 7999; }),
        with([](PipelineConfig& c) { c.sample_rate = 192001; }),
        with([](PipelineConfig& c) { c.channels = 33; }),
        with([](PipelineConfig& c) { c.max_frames = 65537; }),
        with([](PipelineConfig& c) { c.mode = 3; }),
        with([](PipelineConfig& c) { c.algorithm_rate = 7000; }),
    };
    for (const PipelineConfig& config : invalid) {
        EXPECT_EQ(runtime.Configure(config, message), kDspInvalidArgument);
        EXPECT_EQ(message, "invalid pipeline format or block configuration");
        // A refused configuration leaves the runtime unconfigured. That is why Process and
        // ResetIfConfigured below return kDspNotReady.
        EXPECT_FALSE(runtime.IsConfigured());
        const pelwark::ApoDiagnostics d = Diagnostics();
        EXPECT_EQ(d.pipeline_mode, kPipelinePassThrough);
        EXPECT_EQ(d.last_algorithm_error, 0u);
    }
    AudioBlock block(10, 2);
    DspProcessArgs args = block.Args();
    EXPECT_EQ(runtime.Process(&args), kDspNotReady);
    EXPECT_EQ(runtime.ResetIfConfigured(3), kDspNotReady);
}

// A 481-frame block is one over the 480-frame maximum. A missing output buffer or a size field of
// 87 is also refused, and none of them may count toward the diagnostics.
TEST_F(Runtime, OversizedOrBrokenBlocksAreRefusedUncounted) {
    Configure(Render48k({}));
    AudioBlock block(481, 2);
    DspProcessArgs too_large = block.Args();
    EXPECT_EQ(runtime.Process(&too_large), kDspInvalidArgument);
    DspProcessArgs no_output = block.Args();
    no_output.frames = 10;
    no_output.output = nullptr;
    EXPECT_EQ(runtime.Process(&no_output), kDspInvalidArgument);
    DspProcessArgs short_record = block.Args();
    short_record.frames = 10;
    short_record.size = 87;
    EXPECT_EQ(runtime.Process(&short_record), kDspInvalidArgument);
    EXPECT_EQ(Diagnostics().total_processed_blocks, 0u);
    EXPECT_EQ(Diagnostics().processed_mode_mask, 0u);

    // The processing mode index picks the bit set in processed_mode_mask: index 6 gives 1 << 6.
    runtime.SetProcessingModeIndex(6);
    DspProcessArgs fine = block.Args();
    fine.frames = 480;
    EXPECT_EQ(runtime.Process(&fine), kDspOk);
    EXPECT_EQ(Diagnostics().total_processed_blocks, 1u);
    EXPECT_EQ(Diagnostics().processed_mode_mask, 1u << 6);
}

TEST_F(Runtime, RandomBlockSizesThroughTheWholeRuntimeNeverFailTheEngine) {
    Configure(Render48k(StageFakeEngine(dir.path())));
    // The fixed seed makes the 3000 block sizes, each between 1 and 480, the same on every run.
    std::mt19937 random(99);
    std::uniform_int_distribution<uint32_t> size(1, 480);
    AudioBlock block(480, 2);
    for (int i = 0; i < 3000; ++i) {
        DspProcessArgs args = block.Args();
        args.frames = size(random);
        ASSERT_EQ(runtime.Process(&args), kDspOk);
    }
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
}

class RuntimeWithStandInEngine : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        engine = StageFakeEngine(dir.path());
        // The library stays loaded for the whole fixture, so the probe pointer into it remains
        // valid across reconfigurations.
        loaded = std::make_unique<LoadedLibrary>(engine);
        probe = loaded->Probe<FakeNrxProbe>("fake_nrx_probe");
        ASSERT_NE(probe, nullptr);
    }

    void RunBlocks(int count, uint32_t flags = 0) {
        AudioBlock block(480, 2);
        for (int i = 0; i < count; ++i) {
            DspProcessArgs args = block.Args(flags);
            ASSERT_EQ(runtime.Process(&args), kDspOk);
        }
    }

    fs::path engine;
    std::unique_ptr<LoadedLibrary> loaded;
    FakeNrxProbe* probe = nullptr;
};

TEST_F(RuntimeWithStandInEngine, EffectControlReachesTheEngineOnce) {
    Configure(Render48k(engine));
    RunBlocks(1);
    EXPECT_EQ(probe->bypass, 1);  // the block's default: bypassed
    // Publishing bypass off with strength 0.5 must reach the engine at the next block as bypass 0
    // and a 15 dB gain.
    ASSERT_EQ(pelwark::PublishEffectControl(service, false, false, 0.5f), 0u);
    RunBlocks(1);
    EXPECT_EQ(probe->bypass, 0);
    EXPECT_EQ(probe->gain_db, 15.0f);
    // Three more blocks with the same control word must not call the gain setter again.
    const int gain_changes = probe->set_gain_count;
    RunBlocks(3);
    EXPECT_EQ(probe->set_gain_count, gain_changes);
    const pelwark::ApoDiagnostics d = Diagnostics();
    EXPECT_TRUE(d.applied_valid);
    EXPECT_FALSE(d.applied_bypass);
    EXPECT_EQ(d.applied_strength, 0.5f);
    EXPECT_FALSE(runtime.IsBypass());
    EXPECT_EQ(runtime.EnhanceStrength(), 0.5f);

    // After a reset the next block pushes the unchanged word again.
    ASSERT_EQ(runtime.ResetIfConfigured(3), kDspOk);
    RunBlocks(1);
    EXPECT_EQ(probe->set_gain_count, gain_changes + 1);
}

// The same settings word published twice counts as one change, so tuning is applied exactly once.
TEST_F(RuntimeWithStandInEngine, SettingsAndEqAreAppliedOncePerChange) {
    Configure(Render48k(engine));
    pelwark::AlgorithmSettings settings;
    settings.output_trim_db = -3.0f;
    settings.limiter_ceiling_db = -2.0f;
    ASSERT_EQ(pelwark::PublishAlgorithmSettings(service, settings), 0u);
    ASSERT_EQ(pelwark::PublishAlgorithmSettings(service, settings), 0u);  // same word twice
    RunBlocks(3);
    EXPECT_EQ(probe->tuning_count, 1);
    EXPECT_EQ(probe->trim_db, -3.0f);
    EXPECT_EQ(probe->limiter_db, -2.0f);

    const int eq_before = probe->eq_set_all_count;
    pelwark::EqSettings eq;
    eq.bypass = false;
    // Only band 2 is set. Its gain must arrive through a single set-all call.
    eq.bands[2] = EqBand{1, 500.0f, 4.0f, 1.0f};
    ASSERT_EQ(pelwark::PublishEq(service, eq), 0u);
    RunBlocks(3);
    EXPECT_EQ(probe->eq_set_all_count, eq_before + 1);
    EXPECT_EQ(probe->eq_bands[2].gain_db, 4.0f);
    EXPECT_EQ(probe->eq_bypass, 0);
}

TEST_F(RuntimeWithStandInEngine, ANewEngineInstanceGetsTheHeldSettingsAtItsFirstBlock) {
    // Published while no engine runs: waits for a configuration that has one.
    Configure(Render48k({}));
    pelwark::AlgorithmSettings settings;
    settings.output_trim_db = 6.0f;
    ASSERT_EQ(pelwark::PublishAlgorithmSettings(service, settings), 0u);
    RunBlocks(2);
    EXPECT_EQ(probe->tuning_count, 0);

    // Settings held since the pass-through period reach the engine at its first block.
    Configure(Render48k(engine));
    RunBlocks(2);
    EXPECT_EQ(probe->tuning_count, 1);
    const int eq_applied = probe->eq_set_all_count;

    // Unlock and lock again: the new instance must not stay on the engine's defaults.
    runtime.Teardown();
    Configure(Render48k(engine));
    RunBlocks(2);
    // The second instance gets its own tuning call, raising the count from 1 to 2, and one more EQ
    // set-all call.
    EXPECT_EQ(probe->tuning_count, 2);
    EXPECT_EQ(probe->trim_db, 6.0f);
    EXPECT_EQ(probe->eq_set_all_count, eq_applied + 1);
}

TEST_F(RuntimeWithStandInEngine, EngineErrorSwitchesToThePassThroughUntilTheNextLock) {
    Configure(Render48k(engine));
    RunBlocks(5);
    // This makes the very next engine call fail, which happens inside the impulse run below.
    probe->fail_process_at = probe->process_count + 1;
    const std::vector<float> response = ImpulseResponse(480 * 4, 100);
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineFailed);
    EXPECT_EQ(runtime.LastAlgorithmError(), kDspInvalidArgument);
    EXPECT_EQ(PeakIndex(response), 381u);  // the delay line's exact 281 frames
    EXPECT_EQ(response[381], 1.0f);
    const int calls = probe->process_count;
    // Once failed, the runtime keeps its pass-through and the engine's process count stays frozen.
    RunBlocks(3);
    EXPECT_EQ(probe->process_count, calls);  // the engine is not run again

    probe->fail_process_at = 0;
    // Only a new Configure brings the engine back, and its first block calls it again.
    Configure(Render48k(engine));
    EXPECT_EQ(runtime.PipelineMode(), kPipelineEngineActive);
    RunBlocks(1);
    EXPECT_EQ(probe->process_count, calls + 1);
}

TEST_F(RuntimeWithStandInEngine, BypassAllSkipsTheEngineAndClearingItResetsTheAdapter) {
    const fs::path path = StageLibrary(dir.path(), TestLibraryFileName("test_plugin"));
    LoadedLibrary plugin(path);
    TestPluginProbe* plugin_probe = plugin.Probe<TestPluginProbe>("test_plugin_probe");
    Configure(Render48k(path));
    RunBlocks(3);
    // After three blocks the plugin's last position is 882, two 441-frame steps in its 44.1 kHz
    // frames.
    EXPECT_EQ(plugin_probe->last_position, 882u);
    // The second flag turns bypass-all on. While it is set, the plugin is not called at all.
    ASSERT_EQ(pelwark::PublishEffectControl(service, false, true, 0.0f), 0u);
    const int calls = plugin_probe->process_count;
    RunBlocks(3);
    EXPECT_EQ(plugin_probe->process_count, calls);
    ASSERT_EQ(pelwark::PublishEffectControl(service, false, false, 0.0f), 0u);
    RunBlocks(1);
    // Clearing bypass-all resets the adapter, so the next block starts at position 0 again.
    EXPECT_EQ(plugin_probe->last_position, 0u);
}

// 50 blocks of 480 frames at 48 kHz make 24000 frames, the half-second metering window.
TEST_F(RuntimeWithStandInEngine, MetersTheProcessingGainEveryHalfSecond) {
    Configure(Render48k({}));  // pass-through: output = input, 0 dB
    AudioBlock block(480, 2);
    std::fill(block.in.begin(), block.in.end(), 0.25f);
    for (int i = 0; i < 50; ++i) {
        DspProcessArgs args = block.Args();
        ASSERT_EQ(runtime.Process(&args), kDspOk);
    }
    pelwark::ApoDiagnostics d = Diagnostics();
    EXPECT_TRUE(d.processing_gain_valid);
    EXPECT_EQ(d.processing_block_count, 50u);
    EXPECT_NEAR(d.processing_gain_db, 0.0f, 0.1f);  // the first 281 frames came out silent

    // A silent block's buffer is undefined: it counts as zeros, so the window reads 0 dB.
    std::fill(block.in.begin(), block.in.end(), 1000.0f);
    for (int i = 0; i < 50; ++i) {
        DspProcessArgs args = block.Args(kDspFlagSilentInput);
        ASSERT_EQ(runtime.Process(&args), kDspOk);
    }
    d = Diagnostics();
    // With every input counted as zeros, output and input both read as silence, and the gain reads
    // exactly 0 dB.
    EXPECT_EQ(d.processing_gain_db, 0.0f);
    EXPECT_EQ(d.processing_block_count, 50u);
}

TEST_F(RuntimeWithStandInEngine, ControlWordSettersAndBridgeChanges) {
    Configure(Render48k({}));
    // A fresh configuration starts bypassed.
    EXPECT_TRUE(runtime.IsBypass());
    runtime.SetBypass(false);
    // SetBypassAll does not change IsBypass, which reads false after SetBypass(false).
    runtime.SetBypassAll(true);
    EXPECT_EQ(runtime.SetEnhanceStrength(0.75f), kDspOk);
    // A non-finite strength is refused and the earlier 0.75 stays in place.
    EXPECT_EQ(runtime.SetEnhanceStrength(std::numeric_limits<float>::infinity()), kDspInvalidArgument);
    EXPECT_FALSE(runtime.IsBypass());
    EXPECT_EQ(runtime.EnhanceStrength(), 0.75f);

    // The control bridge can't change while the runtime is configured. After Teardown, attaching
    // the existing mapping succeeds.
    EXPECT_FALSE(runtime.AttachControlBridge(map_name, message));
    EXPECT_EQ(message, "disconnect audio processing before changing the control bridge");
    EXPECT_FALSE(runtime.AttachExistingControlBridge(map_name, message));
    runtime.Teardown();
    EXPECT_TRUE(runtime.AttachExistingControlBridge(map_name, message)) << message;
}

// SetCaptureDirectory appends a separator unless the path already ends with one. An empty path
// stays empty.
TEST(RuntimeCaptureDirectory, GetsATrailingSeparator) {
    ApoRuntime runtime;
    const std::wstring separator(1, kPathSeparator);
    runtime.SetCaptureDirectory(L"D:" + separator + L"captures");
    EXPECT_EQ(runtime.CaptureDirectory(), L"D:" + separator + L"captures" + separator);
    runtime.SetCaptureDirectory(L"D:" + separator);
    EXPECT_EQ(runtime.CaptureDirectory(), L"D:" + separator);
    runtime.SetCaptureDirectory(L"");
    EXPECT_EQ(runtime.CaptureDirectory(), L"");
}

}  // namespace
