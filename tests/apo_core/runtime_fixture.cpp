#include "runtime_fixture.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace pelwark::windows_apo;

namespace apo_test {

std::wstring UniqueControlMapName() {
    static std::atomic<unsigned> counter{0};
    const unsigned long process = ProcessId();
    return L"Local\\pelwark-apo-core-test-" + std::to_wstring(process) + L"-" + std::to_wstring(counter++);
}

void RuntimeFixture::SetUp() {
    map_name = UniqueControlMapName();
    ASSERT_TRUE(service.Create(map_name, message)) << message;
    ASSERT_TRUE(runtime.AttachControlBridge(map_name, message)) << message;
    runtime.SetCaptureDirectory(Wide(dir.path()));
}

PipelineConfig RuntimeFixture::Render48k(const fs::path& engine) const {
    PipelineConfig config;
    config.mode = kDspRoleRender;
    config.sample_rate = 48000;
    config.algorithm_rate = 44100;
    config.channels = 2;
    config.max_frames = 480;
    config.latency_frames = 281;
    config.algorithm_path = engine.empty() ? std::wstring() : Wide(engine);
    return config;
}

PipelineConfig RuntimeFixture::Render44k(const fs::path& engine) const {
    PipelineConfig config = Render48k(engine);
    config.sample_rate = 44100;
    config.algorithm_rate = 0;
    config.max_frames = 441;
    config.latency_frames = 256;
    return config;
}

void RuntimeFixture::Configure(const PipelineConfig& config) {
    ASSERT_EQ(runtime.Configure(config, message), kDspOk) << message;
}

std::vector<float> RuntimeFixture::ImpulseResponse(uint32_t total_frames, uint32_t at, uint32_t block_frames) {
    std::vector<float> left;
    AudioBlock block(block_frames, 2);
    for (uint32_t start = 0; start < total_frames; start += block_frames) {
        std::fill(block.in.begin(), block.in.end(), 0.0f);
        if (at >= start && at < start + block_frames) {
            block.in[2 * (at - start)] = 1.0f;
            block.in[2 * (at - start) + 1] = 1.0f;
        }
        DspProcessArgs args = block.Args();
        EXPECT_EQ(runtime.Process(&args), kDspOk);
        for (uint32_t k = 0; k < block_frames; ++k) left.push_back(block.out[2 * k]);
    }
    return left;
}

pelwark::ApoDiagnostics RuntimeFixture::Diagnostics() const {
    pelwark::ApoDiagnostics diagnostics;
    EXPECT_TRUE(pelwark::ReadDiagnostics(service, diagnostics));
    return diagnostics;
}

bool RuntimeFixture::WaitFor(const std::function<bool()>& condition, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

size_t PeakIndex(const std::vector<float>& samples) {
    size_t peak = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > std::fabs(samples[peak])) peak = i;
    }
    return peak;
}

}  // namespace apo_test
