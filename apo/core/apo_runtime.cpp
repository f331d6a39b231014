/*
 * Owns one effect's processing pipeline: the control bridge, the algorithm library and instance,
 * an optional sample-rate adapter, the fallback delay line and pre-sized buffers, plus the capture
 * worker and meter state. Configure tears everything down, builds the pipeline, records the lock
 * outcome on the bridge, and marks the runtime configured only on success; for render it then
 * starts the capture worker. A missing, unloadable or rejecting algorithm is not an error: the
 * pipeline stays in pass-through and the error code is kept. The bridge can be changed only while
 * unconfigured. The Record methods forward diagnostics to the bridge.
 */
#include "apo_runtime.h"

#include <cstring>
#include <new>

namespace pelwark::windows_apo {

// The control word has the layout of the control block's effect control word.
uint64_t PackControlWord(bool bypass, bool bypass_all, float strength) {
    return PackEffectControl(bypass, bypass_all, strength);
}

bool ValidateDspInfo(const DspInfo& info, uint32_t mode) {
    // Checks the role bit, a latency bound of 65536 frames, and NUL termination of id and name.
    // mode < 32 keeps the shift defined.
    return info.size >= sizeof(DspInfo) && info.version == PELWARK_DSP_ABI_VERSION && mode < 32 &&
           (info.role_mask & (1u << mode)) != 0 && info.latency <= 65536 &&
           std::memchr(info.id, 0, sizeof(info.id)) != nullptr &&
           std::memchr(info.name, 0, sizeof(info.name)) != nullptr;
}

ApoRuntime::ApoRuntime() = default;

ApoRuntime::~ApoRuntime() {
    // The worker uses the recorder and the bridge: it ends before they go.
    StopCaptureWorker();
}

bool ApoRuntime::AttachExistingControlBridge(const std::wstring& name, std::string& message) {
    return AttachBridge(name, false, message);
}

bool ApoRuntime::AttachControlBridge(const std::wstring& name, std::string& message) {
    return AttachBridge(name, true, message);
}

bool ApoRuntime::AttachBridge(const std::wstring& name, bool create, std::string& message) {
    if (configured_) {
        message = "disconnect audio processing before changing the control bridge";
        return false;
    }
    // Forgetting the last effect word means the word is applied again once read from the new
    // bridge.
    last_effect_word_ = kNothing;
    return bridge_.OpenOrCreate(name, create, message);
}

void ApoRuntime::DetachControlBridge() {
    // The real-time thread and the worker read the view while configured.
    if (configured_) return;
    bridge_.Close();
    last_effect_word_ = kNothing;
}

uint32_t ApoRuntime::EffectiveEngineRate() const {
    // An algorithm_rate of 0 means the engine runs at the host sample rate.
    return config_.algorithm_rate ? config_.algorithm_rate : config_.sample_rate;
}

DspStatus ApoRuntime::Configure(const PipelineConfig& config, std::string& message) {
    Teardown();
    DspStatus status;
    try {
        status = BuildPipeline(config, message);
    } catch (const std::exception&) {  // a path or message copy out of memory
        // An exception can leave a partly built pipeline, so it is reset and the result becomes
        // kDspOutOfMemory.
        ResetPipeline();
        message.clear();
        status = kDspOutOfMemory;
    }
    // The meter window is half a second of host frames, for example 24000 at 48000 Hz. It is set
    // even when configuration failed.
    meter_window_frames_ = static_cast<uint32_t>(config.sample_rate * 0.5);
    // The lock record is written on success and failure alike, with the resulting pipeline mode
    // and last algorithm error.
    pelwark::RecordLock(bridge_, config.sample_rate, config.channels, !config.algorithm_path.empty(),
                        PipelineMode(), LastAlgorithmError());
    configured_ = status == kDspOk;
    if (configured_ && config_.mode == kDspRoleRender) StartCaptureWorker();
    return status;
}

void ApoRuntime::Teardown() {
    // The worker stops before the recorder is disarmed and the pipeline reset, so it is not
    // running while they change.
    StopCaptureWorker();
    recorder_.Disarm();
    ResetPipeline();
    last_effect_word_ = kNothing;  // the next configuration applies the effect control word again
    input_energy_ = 0.0;
    output_energy_ = 0.0;
    meter_frames_ = 0;
    meter_blocks_ = 0;
    processed_mode_recorded_ = false;
    configured_ = false;
}

void ApoRuntime::ResetPipeline() {
    instance_.Destroy();  // before the library it points into
    library_.Unload();
    adapter_.reset();
    std::vector<float>().swap(engine_output_);
    std::vector<float>().swap(silent_input_);
    config_ = PipelineConfig();
    latency_frames_ = 0;
    last_pushed_control_word_ = kNothing;
    pipeline_mode_.store(kPipelinePassThrough, std::memory_order_relaxed);
    last_algorithm_error_.store(0, std::memory_order_relaxed);
}

namespace {

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// Copies the id up to its first NUL, or all 64 characters when there is none.
std::string FixedText(const char (&text)[64]) {
    const void* end = std::memchr(text, 0, sizeof(text));
    return std::string(text, end ? static_cast<const char*>(end) - text : sizeof(text));
}

}  // namespace

DspStatus ApoRuntime::BuildPipeline(const PipelineConfig& config, std::string& message) {
    ResetPipeline();
    // Accepted ranges are 1 to 32 channels, 1 to 65536 frames, and 8000 to 192000 Hz host rate;
    // algorithm_rate is either 0 or in that same range.
    if ((config.mode != kDspRoleRender && config.mode != kDspRoleCapture) || !InRange(config.channels, 1, 32) ||
        !InRange(config.max_frames, 1, 65536) || !InRange(config.sample_rate, 8000, 192000) ||
        (config.algorithm_rate != 0 && !InRange(config.algorithm_rate, 8000, 192000))) {
        message = "invalid pipeline format or block configuration";
        return kDspInvalidArgument;
    }
    config_ = config;
    latency_frames_ = config.latency_frames;
    // The control word starts bypassed, with strength 0, until the bridge supplies one.
    control_word_.store(PackControlWord(true, false, 0.0f), std::memory_order_relaxed);

    // Records the status and drops the instance and library. Building then continues to the delay
    // line, so the stream runs in pass-through.
    const auto reject = [&](DspStatus status) {
        last_algorithm_error_.store(status, std::memory_order_relaxed);
        instance_.Destroy();
        library_.Unload();
        message = "algorithm rejected the requested stream; using fallback";
    };

    std::string reason;
    if (config.algorithm_path.empty()) {
        message = "no algorithm DLL configured; using fallback";
    } else if (!library_.Load(config.algorithm_path, reason)) {
        last_algorithm_error_.store(kDspNotSupported, std::memory_order_relaxed);
        message = "algorithm DLL unavailable (" + reason + "); using fallback";
    } else {
        const uint32_t engine_rate = EffectiveEngineRate();
        uint32_t engine_block = config.max_frames;
        bool usable = true;
        // An adapter is used only when the engine rate differs from the host rate; the engine
        // block size then comes from the adapter.
        if (engine_rate != config.sample_rate) {
            try {
                adapter_ = std::make_unique<SampleRateAdapter>();
            } catch (const std::bad_alloc&) {
                ResetPipeline();
                message = "unable to allocate the sample-rate adapter";
                return kDspOutOfMemory;
            }
            // This first Init uses latency 0 only to learn the engine block size. After Query,
            // Init runs again with the engine's reported latency.
            const DspStatus status = adapter_->Init(config.sample_rate, engine_rate, config.channels, config.max_frames, 0);
            if (status != kDspOk) {
                adapter_.reset();
                library_.Unload();
                last_algorithm_error_.store(status, std::memory_order_relaxed);
                message = "unsupported host-to-algorithm sample-rate conversion; using fallback";
                usable = false;
            } else {
                engine_block = adapter_->MaxEngineFrames();
            }
        }
        if (usable) {
            const DspConfig dsp_config =
                MakeDspConfig(config.mode, engine_rate, config.channels, engine_block, config.latency_frames);
            DspInfo info{};
            info.size = sizeof(DspInfo);
            DspStatus status = library_.Query(&dsp_config, &info);
            if (status != kDspOk) {
                reject(status);
            } else if (!ValidateDspInfo(info, config.mode)) {
                reject(kDspRejected);
            } else if ((status = instance_.Create(library_, &dsp_config, nullptr, 0)) != kDspOk) {
                reject(status);
            } else if (instance_.GetLatency() != info.latency) {
                reject(kDspRejected);
            } else if (adapter_ && (status = adapter_->Init(config.sample_rate, engine_rate, config.channels,
                                                            config.max_frames, info.latency)) != kDspOk) {
                reject(status);
            } else {
                // With an adapter, the total latency is the adapter's, because it was
                // re-initialized with the engine latency; otherwise it is the engine latency. The
                // delay line below is sized from this value.
                latency_frames_ = adapter_ ? adapter_->LatencyFrames() : info.latency;
                pipeline_mode_.store(kPipelineEngineActive, std::memory_order_relaxed);
                // A new instance starts on the engine's defaults: give it the settings and EQ that
                // the control block holds at its first block, even when an earlier instance had them.
                last_settings_word_ = kNothing;
                last_eq_generation_ = kNothing;
                message = "loaded algorithm: " + FixedText(info.id);
            }
        }
    }

    // The delay line is built in every case; on fallback it uses the configured latency_frames.
    const DspStatus status = delay_line_.Init(config.channels, latency_frames_);
    if (status != kDspOk) {
        ResetPipeline();
        message = "unable to initialize fallback delay line";
        return status;
    }
    try {
        // Both buffers hold one host block of interleaved samples, for example 480 frames × 2
        // channels = 960 floats, so processing needs no allocation.
        const size_t samples = static_cast<size_t>(config.max_frames) * config.channels;
        engine_output_.assign(samples, 0.0f);
        silent_input_.assign(samples, 0.0f);
    } catch (const std::bad_alloc&) {
        ResetPipeline();
        message = "unable to allocate the pre-sized plugin output buffer";
        return kDspOutOfMemory;
    }
    return kDspOk;
}

void ApoRuntime::RecordFormatNegotiation(uint32_t stage) { pelwark::RecordFormatNegotiation(bridge_, stage); }

void ApoRuntime::RecordInitialize(uint32_t data_size, uint32_t declared_size, uint32_t structure,
                                  uint32_t processing_mode, bool for_discovery_only) {
    pelwark::RecordInitialize(bridge_, data_size, declared_size, structure, processing_mode, for_discovery_only);
}

void ApoRuntime::RecordInitializeResult(uint32_t stage, uint32_t hresult) {
    pelwark::RecordInitializeResult(bridge_, stage, hresult);
}

void ApoRuntime::RecordInitializeSuccess() { pelwark::RecordInitializeSuccess(bridge_); }

void ApoRuntime::RecordQuery(uint32_t slot, uint32_t value, int32_t hresult) {
    pelwark::RecordQuery(bridge_, slot, value, hresult);
}

void ApoRuntime::RecordLockAttempt() { pelwark::RecordLockAttempt(bridge_); }

void ApoRuntime::RecordLockInputFormat(uint32_t sample_rate, uint8_t channels, uint8_t valid_bits,
                                       uint8_t container_bytes, uint32_t format_type) {
    pelwark::RecordLockInputFormat(bridge_, sample_rate, channels, valid_bits, container_bytes, format_type);
}

void ApoRuntime::RecordLockOutputFormat(uint32_t sample_rate, uint8_t channels, uint8_t valid_bits,
                                        uint8_t container_bytes, uint32_t format_type) {
    pelwark::RecordLockOutputFormat(bridge_, sample_rate, channels, valid_bits, container_bytes, format_type);
}

void ApoRuntime::RecordLockResult(uint32_t stage, uint32_t hresult) { pelwark::RecordLockResult(bridge_, stage, hresult); }

void ApoRuntime::RecordModeFlag(uint32_t mode, uint32_t bank) { pelwark::RecordModeFlag(bridge_, mode, bank); }

}  // namespace pelwark::windows_apo
