// ApoRuntime: the processing core that every effect object owns. At lock time it builds the
// pipeline (engine behind the algorithm host, the 48,000 to 44,100 Hz adapter where needed, and
// always the latency-matched delay line); per block it applies changed settings from the control
// block, runs the engine or the pass-through, feeds the capture taps, counts and meters.
#ifndef PELWARK_APO_APO_RUNTIME_H
#define PELWARK_APO_APO_RUNTIME_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "algorithm_host.h"
#include "capture_recorder.h"
#include "control_access.h"
#include "control_bridge.h"
#include "dsp_abi.h"
#include "fallback_delay_line.h"
#include "sample_rate_adapter.h"

namespace pelwark::windows_apo {

using pelwark::ControlBridge;

// What the effect object hands to its runtime at lock time.
struct PipelineConfig {
    uint32_t mode = kDspRoleRender;  // 1 render, 2 capture
    uint32_t sample_rate = 48000;    // host stream rate
    uint32_t algorithm_rate = 0;     // engine rate; 0 = the host rate
    uint32_t channels = 2;
    uint32_t max_frames = 480;
    uint32_t latency_frames = 256;   // engine path latency in host frames, kept by the pass-through
    std::wstring algorithm_path;     // full path of the engine library; empty = no engine
};

enum : uint32_t { kPipelinePassThrough = 1, kPipelineEngineActive = 2, kPipelineEngineFailed = 3 };

// Low 32 bits the strength (f32 bits), bit 32 bypass, bit 33 bypass_all.
uint64_t PackControlWord(bool bypass, bool bypass_all, float strength);
bool ValidateDspInfo(const DspInfo& info, uint32_t mode);

constexpr wchar_t kDefaultCaptureDirectory[] = L"C:\\ProgramData\\Pelwark\\wav\\";

class ApoRuntime {
public:
    ApoRuntime();
    ~ApoRuntime();
    ApoRuntime(const ApoRuntime&) = delete;
    ApoRuntime& operator=(const ApoRuntime&) = delete;

    // Open only / open or create; refused while configured.
    bool AttachExistingControlBridge(const std::wstring& name, std::string& message);
    bool AttachControlBridge(const std::wstring& name, std::string& message);
    void DetachControlBridge();
    void SetProcessingModeIndex(uint32_t index) {
        processing_mode_index_.store(index, std::memory_order_relaxed);
    }
    // A non-empty directory gets a trailing separator; empty means the default directory.
    void SetCaptureDirectory(std::wstring directory);

    // Lock and unlock (COM threads). Only an invalid configuration or exhausted memory fails a
    // configuration; every engine problem leaves the latency-matched pass-through.
    DspStatus Configure(const PipelineConfig& config, std::string& message);
    void Teardown();

    // Real-time thread: no allocation, no lock, no file, no exception.
    DspStatus Process(const DspProcessArgs* args);
    DspStatus ResetIfConfigured(uint32_t flags);
    DspStatus Reset(uint32_t flags);

    void SetBypass(bool bypass);
    void SetBypassAll(bool bypass_all);
    DspStatus SetEnhanceStrength(float strength);
    bool IsBypass() const;
    float EnhanceStrength() const;

    uint32_t PipelineMode() const { return pipeline_mode_.load(std::memory_order_relaxed); }
    uint32_t LastAlgorithmError() const { return last_algorithm_error_.load(std::memory_order_relaxed); }
    // Latency in host frames that the effect reports.
    uint32_t LatencyFrames() const { return latency_frames_; }
    bool IsConfigured() const { return configured_; }
    uint32_t SampleRate() const { return config_.sample_rate; }
    uint32_t MaxFrames() const { return config_.max_frames; }
    uint32_t EffectiveEngineRate() const;
    int32_t CaptureSeconds() const { return recorder_.Seconds(); }
    const std::wstring& CaptureDirectory() const { return capture_directory_; }
    ControlBridge& Bridge() { return bridge_; }
    CaptureRecorder& Recorder() { return recorder_; }

    // Diagnostics of the effect object, written through the runtime's bridge.
    void RecordFormatNegotiation(uint32_t stage);
    void RecordInitialize(uint32_t data_size, uint32_t declared_size, uint32_t structure, uint32_t processing_mode,
                          bool for_discovery_only);
    void RecordInitializeResult(uint32_t stage, uint32_t hresult);
    void RecordInitializeSuccess();
    void RecordQuery(uint32_t slot, uint32_t value, int32_t hresult);
    void RecordLockAttempt();
    void RecordLockInputFormat(uint32_t sample_rate, uint8_t channels, uint8_t valid_bits, uint8_t container_bytes,
                               uint32_t format_type);
    void RecordLockOutputFormat(uint32_t sample_rate, uint8_t channels, uint8_t valid_bits,
                                uint8_t container_bytes, uint32_t format_type);
    void RecordLockResult(uint32_t stage, uint32_t hresult);
    void RecordModeFlag(uint32_t mode, uint32_t bank);

    // The render effect's capture worker, started by Configure and stopped by Teardown.
    void StartCaptureWorker();
    void StopCaptureWorker();

private:
    static constexpr uint64_t kNothing = ~0ull;

    bool AttachBridge(const std::wstring& name, bool create, std::string& message);
    DspStatus BuildPipeline(const PipelineConfig& config, std::string& message);
    void ResetPipeline();
    DspStatus RunBlock(DspProcessArgs args);
    DspStatus PushControlWord();
    DspStatus ApplyAlgorithmSettings(const AlgorithmSettings& settings);
    DspStatus ApplyEq(const EqUpdate& eq);
    DspStatus ApplyEffectControl(bool bypass, bool bypass_all, float strength);
    void SetEngineError(DspStatus status);
    void UpdateEnergyMeter(const float* input, const float* output, uint32_t frames);
    void CaptureWorkerLoop(const std::wstring directory);

    PipelineConfig config_;
    AlgorithmLibrary library_;
    AlgorithmInstance instance_;
    std::unique_ptr<SampleRateAdapter> adapter_;
    FallbackDelayLine delay_line_;
    std::vector<float> engine_output_;
    std::vector<float> silent_input_;  // zeros that stand for a silent block on the taps and meter
    uint32_t latency_frames_ = 0;
    bool previous_bypass_all_ = false;
    CaptureRecorder recorder_;
    std::atomic<uint64_t> control_word_{0};
    uint64_t last_pushed_control_word_ = kNothing;
    std::atomic<uint32_t> pipeline_mode_{kPipelinePassThrough};
    std::atomic<uint32_t> last_algorithm_error_{0};
    ControlBridge bridge_;
    uint64_t last_effect_word_ = kNothing;
    uint64_t last_settings_word_ = kNothing;
    uint64_t last_eq_generation_ = kNothing;
    // Set by the lock on a COM thread, read by the real-time thread.
    std::atomic<bool> configured_{false};
    double input_energy_ = 0.0;
    double output_energy_ = 0.0;
    uint32_t meter_frames_ = 0;
    uint32_t meter_blocks_ = 0;
    uint32_t meter_window_frames_ = 0;
    // Written by Initialize on a COM thread, read by the real-time thread.
    std::atomic<uint32_t> processing_mode_index_{0};
    bool processed_mode_recorded_ = false;
    std::wstring capture_directory_;
    std::thread capture_worker_;
    std::atomic<bool> worker_stop_{false};
};

}  // namespace pelwark::windows_apo

#endif
