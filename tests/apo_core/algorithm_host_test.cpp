/*
 * Tests the host that loads a processing library either in compat mode, as an NRX-style engine
 * with a model_weights.bin sidecar, or in plugin-table mode. It also tests the instance created
 * from that library. The CompatBackend fixture stages a fake engine and loads it a second time to
 * reach its probe. Because the same path maps to the same module in the process, the probe holds
 * what the engine recorded as the host called it. Each test compares returned status codes with
 * those records. Free tests cover an empty host, load failures, the weights size limit, optional
 * exports and the plugin table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "algorithm_host.h"
#include "fake_nrx_probe.h"
#include "nrx_compat.h"
#include "test_plugin_probe.h"
#include "test_support.h"

using namespace pelwark::windows_apo;
using namespace apo_test;

namespace {

// Defaults to the render role at 44100 Hz, stereo, with up to 512 frames per block.
DspConfig EngineConfig(uint32_t rate = 44100, uint32_t channels = 2, uint32_t max_frames = 512) {
    return MakeDspConfig(kDspRoleRender, rate, channels, max_frames, 256);
}

// Only size is set, so tests can pass records of other sizes: 191 is refused, while 200 is
// accepted and left unchanged.
DspInfo EmptyInfo(uint32_t size = sizeof(DspInfo)) {
    DspInfo info{};
    info.size = size;
    return info;
}

class CompatBackend : public ::testing::Test {
protected:
    // A failed ASSERT here ends the test before its body runs; a successful load must leave the
    // message empty.
    void SetUp() override {
        path = StageFakeEngine(dir.path());
        probe_library = std::make_unique<LoadedLibrary>(path);
        probe = probe_library->Probe<FakeNrxProbe>("fake_nrx_probe");
        ASSERT_NE(probe, nullptr);
        std::string message;
        ASSERT_TRUE(library.Load(Wide(path), message)) << message;
        EXPECT_TRUE(message.empty());
    }

    // No weights blob is passed, so the instance uses the library's own weights.
    void Create() {
        const DspConfig config = EngineConfig();
        ASSERT_EQ(instance.Create(library, &config, nullptr, 0), kDspOk);
    }

    ScratchDirectory dir;
    fs::path path;
    std::unique_ptr<LoadedLibrary> probe_library;
    FakeNrxProbe* probe = nullptr;
    AlgorithmLibrary library;
    AlgorithmInstance instance;  // destroyed before the library
};

TEST_F(CompatBackend, LoadsAndQueriesTheEngine) {
    EXPECT_EQ(library.Mode(), kLibraryCompat);
    const DspConfig config = EngineConfig();
    DspInfo info = EmptyInfo(200);
    ASSERT_EQ(library.Query(&config, &info), kDspOk);
    EXPECT_EQ(info.size, 200u);
    EXPECT_EQ(info.version, PELWARK_DSP_ABI_VERSION);
    EXPECT_EQ(info.latency, 256u);
    EXPECT_EQ(info.state_bytes, 50800u);
    EXPECT_EQ(info.model_bytes, 1851424u);
    EXPECT_EQ(info.param_count, 2u);
    EXPECT_EQ(info.role_mask, 6u);
    EXPECT_STREQ(info.id, "pelwark.nrx.native.v1");
    EXPECT_STREQ(info.name, "Footstep Sound Enhancement");
}

// Compat mode refuses 48000 Hz and mono as unsupported formats. It refuses a 191-byte info record,
// 0 or 65537 max frames, and role 3 as invalid arguments.
TEST_F(CompatBackend, QueryRefusesBadConfigurations) {
    struct Case {
        DspConfig config;
        uint32_t info_size;
        DspStatus expected;
    } cases[] = {
        {EngineConfig(48000), sizeof(DspInfo), kDspUnsupportedFormat},
        {EngineConfig(44100, 1), sizeof(DspInfo), kDspUnsupportedFormat},
        {EngineConfig(), 191, kDspInvalidArgument},
        {EngineConfig(44100, 2, 0), sizeof(DspInfo), kDspInvalidArgument},
        {EngineConfig(44100, 2, 65537), sizeof(DspInfo), kDspInvalidArgument},
        {MakeDspConfig(3, 44100, 2, 512, 0), sizeof(DspInfo), kDspInvalidArgument},
    };
    for (const Case& c : cases) {
        DspInfo info = EmptyInfo(c.info_size);
        EXPECT_EQ(library.Query(&c.config, &info), c.expected) << c.config.sample_rate << " " << c.info_size;
    }
    EXPECT_EQ(library.Query(nullptr, nullptr), kDspInvalidArgument);
}

// The engine is created at 30 dB and then set to 0 dB with bypass on, so a fresh instance changes
// nothing until configured.
TEST_F(CompatBackend, NewInstanceStartsBypassedAtZeroDecibels) {
    Create();
    EXPECT_TRUE(instance.IsCreated());
    EXPECT_EQ(instance.GetLatency(), 256u);
    EXPECT_EQ(probe->created_gain_db, 30.0f);
    EXPECT_EQ(probe->last_blob_bytes, 4u);  // the library's weights, unchanged
    EXPECT_EQ(probe->bypass, 1);
    EXPECT_EQ(probe->gain_db, 0.0f);
    DspParamValue value{};
    ASSERT_EQ(instance.GetParameter(kDspParamBypass, &value), kDspOk);
    EXPECT_EQ(value.size, sizeof(DspParamValue));
    EXPECT_EQ(value.value.u32, 1u);
    instance.Destroy();
    EXPECT_FALSE(instance.IsCreated());
    EXPECT_EQ(probe->destroy_count, 1);
}

// The blob pointer and size must be both set or both empty; either alone is refused. When the 0 dB
// step fails, the engine is created once and destroyed once, so no half-built instance remains.
TEST_F(CompatBackend, CreateFailuresLeaveNoInstance) {
    const DspConfig config = EngineConfig();
    const uint8_t rejected[] = {'B', 'A', 'D', '!'};
    EXPECT_EQ(instance.Create(library, &config, rejected, sizeof(rejected)), kDspRejected);
    EXPECT_FALSE(instance.IsCreated());
    EXPECT_EQ(instance.Create(library, &config, rejected, 0), kDspInvalidArgument);
    EXPECT_EQ(instance.Create(library, &config, nullptr, 4), kDspInvalidArgument);
    const DspConfig wrong_rate = EngineConfig(48000);
    EXPECT_EQ(instance.Create(library, &wrong_rate, nullptr, 0), kDspUnsupportedFormat);

    probe->fail_set_gain = 1;  // the 0 dB step right after creation fails
    EXPECT_EQ(instance.Create(library, &config, nullptr, 0), kDspInvalidArgument);
    EXPECT_FALSE(instance.IsCreated());
    EXPECT_EQ(probe->create_count, 1);
    EXPECT_EQ(probe->destroy_count, 1);
}

// Strength scales linearly to 30 dB, so 0.5 gives 15 dB. A refused value leaves both the engine
// gain and the stored strength unchanged.
TEST_F(CompatBackend, StrengthMapsToThirtyDecibelsAndRejectsOutOfRange) {
    Create();
    EXPECT_EQ(instance.SetEnhanceStrength(0.5f), kDspOk);
    EXPECT_EQ(probe->gain_db, 15.0f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), -0.1f, 1.1f}) {
        EXPECT_EQ(instance.SetEnhanceStrength(bad), kDspInvalidArgument);
    }
    EXPECT_EQ(probe->gain_db, 15.0f);
    DspParamValue value{};
    ASSERT_EQ(instance.GetParameter(kDspParamEnhanceStrength, &value), kDspOk);
    EXPECT_EQ(value.value.f32, 0.5f);
    EXPECT_EQ(instance.SetBypass(false), kDspOk);
    EXPECT_EQ(probe->bypass, 0);
    EXPECT_EQ(instance.GetParameter(99, &value), kDspNotSupported);
}

// All bands go to the engine in one call, together with the fade time and the bypass flag.
TEST_F(CompatBackend, AppliesEqBandsThenFadeThenBypass) {
    Create();
    EqUpdate eq;
    eq.bypass = false;
    eq.fade_ms = 33.3f;
    eq.bands[4] = EqBand{1, 250.0f, 3.0f, 1.0f};
    EXPECT_EQ(instance.ApplyEq(eq), kDspOk);
    EXPECT_EQ(probe->eq_set_all_count, 1);
    EXPECT_EQ(probe->eq_bands[4].freq_hz, 250.0f);
    EXPECT_EQ(probe->eq_fade_ms, 33.3f);
    EXPECT_EQ(probe->eq_bypass, 0);
}

// A silent-input block may have a null input. Refused cases never reach the engine: 513 frames
// exceeds the 512 limit, null input without the silent flag, and an 87-byte record. An empty block
// with null buffers is still passed to the engine, and the reset flag resets it before processing.
TEST_F(CompatBackend, ProcessChecksItsBlockBeforeCallingTheEngine) {
    Create();
    std::vector<float> out(2 * 513, 1.0f);
    DspProcessArgs silent = MakeArgs(nullptr, out.data(), 300, kDspFlagSilentInput);
    EXPECT_EQ(instance.Process(&silent), kDspOk);
    EXPECT_EQ(probe->frames_processed, 300u);

    const int calls = probe->process_count;
    std::vector<float> in(2 * 513, 0.0f);
    DspProcessArgs too_large = MakeArgs(in.data(), out.data(), 513);
    EXPECT_EQ(instance.Process(&too_large), kDspInvalidArgument);
    DspProcessArgs no_input = MakeArgs(nullptr, out.data(), 10);
    EXPECT_EQ(instance.Process(&no_input), kDspInvalidArgument);
    DspProcessArgs short_record = MakeArgs(in.data(), out.data(), 10);
    short_record.size = 87;
    EXPECT_EQ(instance.Process(&short_record), kDspInvalidArgument);
    EXPECT_EQ(probe->process_count, calls);

    DspProcessArgs empty = MakeArgs(nullptr, nullptr, 0);
    EXPECT_EQ(instance.Process(&empty), kDspOk);
    EXPECT_EQ(probe->process_count, calls + 1);

    DspProcessArgs reset_first = MakeArgs(in.data(), out.data(), 10, kDspFlagResetFirst);
    EXPECT_EQ(instance.Process(&reset_first), kDspOk);
    EXPECT_EQ(probe->reset_count, 1);
}

// Index 0 is bypass with default 1, index 1 is strength; index 2 is out of range and a 247-byte
// record is too short.
TEST_F(CompatBackend, DescribesItsTwoParameters) {
    Create();
    EXPECT_EQ(instance.GetParameterCount(), 2u);
    DspParamInfo info{};
    info.size = sizeof(DspParamInfo);
    ASSERT_EQ(instance.GetParameterInfo(1, &info), kDspOk);
    EXPECT_EQ(info.id, kDspParamEnhanceStrength);
    EXPECT_EQ(info.type, static_cast<uint32_t>(kDspParamTypeFloat));
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(info.max_value.value.f32, 1.0f);
    EXPECT_EQ(info.max_value.id, kDspParamEnhanceStrength);
    EXPECT_STREQ(info.key, "enhance_strength");
    EXPECT_STREQ(info.display_name, "Enhance strength");
    ASSERT_EQ(instance.GetParameterInfo(0, &info), kDspOk);
    EXPECT_STREQ(info.key, "bypass");
    EXPECT_EQ(info.default_value.value.u32, 1u);
    EXPECT_EQ(instance.GetParameterInfo(2, &info), kDspInvalidArgument);
    info.size = 247;
    EXPECT_EQ(instance.GetParameterInfo(0, &info), kDspInvalidArgument);
}

// Everything answers kDspNotReady except ApplyEq, which answers kDspNotSupported.
TEST(AlgorithmHost, OperationsWithoutLibraryOrInstance) {
    AlgorithmLibrary library;
    AlgorithmInstance instance;
    const DspConfig config = EngineConfig();
    DspInfo info = EmptyInfo();
    EXPECT_EQ(library.Query(&config, &info), kDspNotReady);
    EXPECT_EQ(instance.Create(library, &config, nullptr, 0), kDspNotReady);
    EXPECT_FALSE(instance.IsCreated());
    EXPECT_EQ(instance.GetLatency(), 0u);
    EXPECT_EQ(instance.GetParameterCount(), 0u);
    EXPECT_EQ(instance.SetBypass(true), kDspNotReady);
    EXPECT_EQ(instance.SetEnhanceStrength(0.5f), kDspNotReady);
    EXPECT_EQ(instance.Reset(0), kDspNotReady);
    EXPECT_EQ(instance.Process(nullptr), kDspNotReady);
    EXPECT_EQ(instance.ApplyEq(EqUpdate{}), kDspNotSupported);
    library.Unload();  // harmless when empty
}

// Each case stages its own directory. rfind with position 0 checks that the message begins with
// the expected text. An absent sidecar and an empty one give different messages, and both must
// name the file.
TEST(AlgorithmHost, LoadFailuresLeaveTheLibraryEmpty) {
    ScratchDirectory dir;
    struct Case {
        const char* variant;
        std::vector<uint8_t> weights;
        bool write_weights;
        std::string expected_prefix;
    } cases[] = {
        {"fake_nrx_no_latency", {1}, true, "DLL exports neither Pelwark ABI v1 nor the required NRX v1 ABI"},
        {"fake_nrx_major2", {1}, true, "Unsupported NRX ABI major version 2"},
        {"fake_nrx_full", {}, false, "NRX model sidecar not found: "},
        {"fake_nrx_full", {}, true, "NRX model sidecar has an invalid size: "},
        {"test_plugin_bad_table", {1}, true, "DLL returned an invalid or incompatible Pelwark ABI v1 table"},
    };
    for (const Case& c : cases) {
        ScratchDirectory case_dir;
        const fs::path path = StageLibrary(case_dir.path(), TestLibraryFileName(c.variant));
        if (c.write_weights) WriteBytes(case_dir / "model_weights.bin", c.weights);
        AlgorithmLibrary library;
        std::string message;
        EXPECT_FALSE(library.Load(Wide(path), message)) << c.variant;
        EXPECT_EQ(message.rfind(c.expected_prefix, 0), 0u) << message;
        EXPECT_EQ(library.Mode(), kLibraryNone);
        if (c.expected_prefix.find("sidecar") != std::string::npos) {
            EXPECT_NE(message.find("model_weights.bin"), std::string::npos) << message;
        }
    }
    AlgorithmLibrary library;
    std::string message;
    EXPECT_FALSE(library.Load(Wide(dir / "missing-library"), message));
    EXPECT_EQ(message.rfind("LoadLibraryW failed with error ", 0), 0u) << message;
}

// 67108864 bytes is exactly 64 MiB and loads; one byte more is refused.
TEST(AlgorithmHost, WeightsFileSizeLimitIsSixtyFourMebibytes) {
    for (const uint64_t size : {uint64_t{67108864}, uint64_t{67108865}}) {
        ScratchDirectory dir;
        const fs::path path = StageFakeEngine(dir.path());
        fs::resize_file(dir / "model_weights.bin", size);
        AlgorithmLibrary library;
        std::string message;
        EXPECT_EQ(library.Load(Wide(path), message), size == 67108864) << message;
    }
}

// Without the EQ export the instance still works, and only ApplyEq reports kDspNotSupported.
// Without the limiter export the library still loads in compat mode.
TEST(AlgorithmHost, OptionalExportsAreSkipped) {
    ScratchDirectory dir;
    const fs::path no_eq = StageFakeEngine(dir.path(), "fake_nrx_no_eq");
    const fs::path no_limiter = StageLibrary(dir.path(), TestLibraryFileName("fake_nrx_no_limiter"));
    const DspConfig config = EngineConfig();

    AlgorithmLibrary library;
    AlgorithmInstance instance;
    std::string message;
    ASSERT_TRUE(library.Load(Wide(no_eq), message)) << message;
    ASSERT_EQ(instance.Create(library, &config, nullptr, 0), kDspOk);
    EXPECT_EQ(instance.ApplyEq(EqUpdate{}), kDspNotSupported);
    instance.Destroy();

    ASSERT_TRUE(library.Load(Wide(no_limiter), message)) << message;
    EXPECT_EQ(library.Mode(), kLibraryCompat);
}

// The plugin table accepts 6 channels at 48000 Hz, which compat mode refuses. Strength is passed
// through unscaled, and reset flags are forwarded as given. The first sample of frame
// kPluginLatency carries the input value, so the input comes out delayed by the reported latency.
TEST(AlgorithmHost, PluginTableDrivesTheInstance) {
    ScratchDirectory dir;
    const fs::path path = StageLibrary(dir.path(), TestLibraryFileName("test_plugin"));
    LoadedLibrary loaded(path);
    TestPluginProbe* probe = loaded.Probe<TestPluginProbe>("test_plugin_probe");
    ASSERT_NE(probe, nullptr);

    AlgorithmLibrary library;
    std::string message;
    ASSERT_TRUE(library.Load(Wide(path), message)) << message;
    EXPECT_EQ(library.Mode(), kLibraryPluginTable);
    const DspConfig config = EngineConfig(48000, 6, 480);
    DspInfo info = EmptyInfo();
    ASSERT_EQ(library.Query(&config, &info), kDspOk);
    EXPECT_EQ(info.latency, kPluginLatency);

    AlgorithmInstance instance;
    ASSERT_EQ(instance.Create(library, &config, nullptr, 0), kDspOk);
    EXPECT_EQ(probe->last_config.input_channels, 6u);
    EXPECT_EQ(instance.GetLatency(), kPluginLatency);
    EXPECT_EQ(instance.SetBypass(false), kDspOk);
    EXPECT_EQ(probe->bypass, 0u);
    EXPECT_EQ(instance.SetEnhanceStrength(0.25f), kDspOk);
    EXPECT_EQ(probe->strength, 0.25f);
    EXPECT_EQ(instance.SetEnhanceStrength(2.0f), kDspInvalidArgument);
    DspParamValue value{};
    EXPECT_EQ(instance.GetParameter(kDspParamEnhanceStrength, &value), kDspOk);
    EXPECT_EQ(value.value.f32, 0.25f);
    EXPECT_EQ(instance.ApplyEq(EqUpdate{}), kDspNotSupported);
    EXPECT_EQ(instance.Reset(3), kDspOk);
    EXPECT_EQ(probe->last_reset_flags, 3u);
    std::vector<float> in(6 * 480, 0.5f), out(6 * 480, 0.0f);
    DspProcessArgs args = MakeArgs(in.data(), out.data(), 480);
    EXPECT_EQ(instance.Process(&args), kDspOk);
    EXPECT_EQ(out[6 * kPluginLatency], 0.5f);
    instance.Destroy();
    EXPECT_EQ(probe->destroy_count, 1);
}

}  // namespace
