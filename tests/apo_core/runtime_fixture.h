// A runtime with a control block that a "service" side publishes into and reads back from.
#ifndef PELWARK_TESTS_APO_CORE_RUNTIME_FIXTURE_H
#define PELWARK_TESTS_APO_CORE_RUNTIME_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "apo_runtime.h"
#include "control_access.h"
#include "test_support.h"

namespace apo_test {

// A block name no other test uses.
std::wstring UniqueControlMapName();

// An interleaved block of frames x channels samples with a helper to run it through a runtime.
struct AudioBlock {
    AudioBlock(uint32_t frames, uint32_t channels) : in(frames * channels, 0.0f), out(frames * channels, 0.0f), frames(frames) {}
    DspProcessArgs Args(uint32_t flags = 0) { return MakeArgs(in.data(), out.data(), frames, flags); }
    std::vector<float> in;
    std::vector<float> out;
    uint32_t frames;
};

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // 48,000 Hz stereo render stream with the engine behind the adapter, as the effect builds it.
    pelwark::windows_apo::PipelineConfig Render48k(const fs::path& engine) const;
    pelwark::windows_apo::PipelineConfig Render44k(const fs::path& engine) const;
    void Configure(const pelwark::windows_apo::PipelineConfig& config);

    // Runs blocks of a mono impulse (both channels) at frame `at` and returns the left output.
    std::vector<float> ImpulseResponse(uint32_t total_frames, uint32_t at, uint32_t block_frames = 480);
    pelwark::ApoDiagnostics Diagnostics() const;
    // Polls until the condition holds; generous, since arming allocates and the machine may be busy.
    static bool WaitFor(const std::function<bool()>& condition, int milliseconds = 60000);

    ScratchDirectory dir;
    std::wstring map_name;
    pelwark::ControlBridge service;  // the control service's side
    pelwark::windows_apo::ApoRuntime runtime;
    std::string message;
};

// Index of the largest magnitude.
size_t PeakIndex(const std::vector<float>& samples);

}  // namespace apo_test

#endif
