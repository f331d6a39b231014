// The runtime's per-block path: no allocation, no lock, no file or trace, no exception.
#include <cmath>
#include <cstring>

#include "apo_runtime.h"
#include "control_bits.h"
#include "enhance_strength.h"

namespace pelwark::windows_apo {

namespace {

// control_word_ keeps the enhance strength's float bits in its low 32 bits, with these two flags
// above them; the masks have to agree with PackControlWord and UnpackEffectControl.
constexpr uint64_t kBypassBit = 1ull << 32;
constexpr uint64_t kBypassAllBit = 1ull << 33;

}  // namespace

// When the bridge is open, each of the three shared records is applied only if its raw word or
// generation differs from the one last accepted. This happens before the args check, so a null
// args still picks up new settings.
DspStatus ApoRuntime::Process(const DspProcessArgs* args) {
    if (!configured_) return kDspNotReady;
    if (bridge_.IsOpen()) {
        AlgorithmSettings settings;
        if (ReadAlgorithmSettings(bridge_, settings) && settings.raw != last_settings_word_) {
            const DspStatus status = ApplyAlgorithmSettings(settings);
            // kDspNotSupported also counts as handled, so an engine without tuning is not asked
            // again every block. kDspNotReady (no engine instance) leaves the word pending, so it
            // is retried on each block.
            if (status == kDspOk || status == kDspNotSupported) last_settings_word_ = settings.raw;
        }
        EqSettings eq;
        if (ReadEq(bridge_, eq) && eq.generation != last_eq_generation_) {
            EqUpdate update;
            update.bypass = eq.bypass;
            update.fade_ms = eq.fade_ms;
            std::memcpy(update.bands, eq.bands, sizeof(update.bands));
            const DspStatus status = ApplyEq(update);
            if (status == kDspOk || status == kDspNotSupported) last_eq_generation_ = eq.generation;
        }
        EffectControl control;
        if (ReadEffectControl(bridge_, control) && control.raw != last_effect_word_) {
            // This only stores control_word_; RunBlock passes the change on to the engine through
            // PushControlWord. An invalid strength leaves last_effect_word_ unchanged, so the same
            // word is checked again on the next block.
            if (ApplyEffectControl(control.bypass, control.bypass_all, control.enhance_strength) == kDspOk) {
                last_effect_word_ = control.raw;
                RecordAppliedSettings(bridge_, control.bypass, control.bypass_all, control.enhance_strength);
            }
        }
    }
    if (!args) return kDspInvalidArgument;
    const DspStatus status = RunBlock(*args);
    if (status != kDspOk) return status;
    RecordProcessedBlock(bridge_);
    // Written on the first successful block while processed_mode_recorded_ is false.
    if (!processed_mode_recorded_) {
        processed_mode_recorded_ = true;
        pelwark::RecordModeFlag(bridge_, processing_mode_index_.load(std::memory_order_relaxed), kModeBankProcessed);
    }
    // A silent block's samples are undefined: it meters as zeros.
    const bool silent = (args->flags & kDspFlagSilentInput) != 0;
    UpdateEnergyMeter(silent ? silent_input_.data() : args->input, args->output, args->frames);
    return kDspOk;
}

DspStatus ApoRuntime::RunBlock(DspProcessArgs args) {
    // An undersized args struct, a block longer than config_.max_frames or a missing output buffer
    // is refused before any state changes.
    if (args.size < sizeof(DspProcessArgs) || args.frames > config_.max_frames || !args.output) {
        return kDspInvalidArgument;
    }
    // The push runs before the engine. If it fails, the engine is skipped for this block, and
    // SetEngineError has already moved the mode to failed.
    const DspStatus push = PushControlWord();

    const bool bypass_all = (control_word_.load(std::memory_order_acquire) & kBypassAllBit) != 0;
    // On leaving bypass_all the adapter is reset, so samples it held from before the bypass do not
    // leak into the first resumed block.
    if (previous_bypass_all_ && !bypass_all && adapter_) adapter_->Reset();
    previous_bypass_all_ = bypass_all;

    const bool silent = (args.flags & kDspFlagSilentInput) != 0;
    recorder_.Write(CaptureTap::HostIn, silent ? silent_input_.data() : args.input, args.frames);

    bool engine_ok = false;
    // A failure here calls SetEngineError, which sets kPipelineEngineFailed, so every later block
    // skips the engine and keeps the delay line's output.
    if (!bypass_all && PipelineMode() == kPipelineEngineActive && instance_.IsCreated() && push == kDspOk) {
        DspStatus status;
        if (adapter_) {
            status = adapter_->Process(instance_, &args, engine_output_.data(), recorder_);
        } else {
            DspProcessArgs engine_args = args;
            engine_args.output = engine_output_.data();
            status = instance_.Process(&engine_args);
        }
        if (status == kDspOk) {
            engine_ok = true;
        } else {
            SetEngineError(status);
        }
    }

    // The delay line runs on every block, so a switch to the pass-through continues without a gap.
    const DspStatus status = delay_line_.Process(&args);
    if (status != kDspOk) return status;
    // The engine result replaces what the delay line wrote, channels × frames floats; for example,
    // 2 channels × 480 frames copy 960 floats.
    if (engine_ok) {
        std::memcpy(args.output, engine_output_.data(),
                    static_cast<size_t>(config_.channels) * args.frames * sizeof(float));
    }
    recorder_.Write(CaptureTap::HostOut, args.output, args.frames);
    return kDspOk;
}

DspStatus ApoRuntime::PushControlWord() {
    const uint64_t word = control_word_.load(std::memory_order_acquire);
    // An unchanged word makes no engine calls. Reset sets last_pushed_control_word_ to kNothing,
    // which forces the next block to push again.
    if (word == last_pushed_control_word_) return kDspOk;
    const EffectControl control = UnpackEffectControl(word);
    const bool bypass = control.bypass;
    const float strength = control.enhance_strength;
    delay_line_.SetBypass(bypass);
    delay_line_.SetEnhanceStrength(strength);
    // Strength is sent only after SetBypass succeeds. On failure last_pushed_control_word_ keeps
    // its old value, so a later block retries the push.
    if (instance_.IsCreated()) {
        DspStatus status = instance_.SetBypass(bypass);
        if (status == kDspOk) status = instance_.SetEnhanceStrength(strength);
        if (status != kDspOk) {
            SetEngineError(status);
            return status;
        }
    }
    last_pushed_control_word_ = word;
    return kDspOk;
}

DspStatus ApoRuntime::ApplyAlgorithmSettings(const AlgorithmSettings& settings) {
    return instance_.IsCreated() ? instance_.ApplyTuning(settings) : kDspNotReady;
}

DspStatus ApoRuntime::ApplyEq(const EqUpdate& eq) {
    return instance_.IsCreated() ? instance_.ApplyEq(eq) : kDspNotReady;
}

DspStatus ApoRuntime::ApplyEffectControl(bool bypass, bool bypass_all, float strength) {
    if (!IsValidEnhanceStrength(strength)) return kDspInvalidArgument;
    control_word_.store(PackControlWord(bypass, bypass_all, strength), std::memory_order_release);
    return kDspOk;
}

void ApoRuntime::SetEngineError(DspStatus status) {
    last_algorithm_error_.store(status, std::memory_order_relaxed);
    pipeline_mode_.store(kPipelineEngineFailed, std::memory_order_relaxed);
}

// Squared samples are summed until meter_window_frames_ frames are reached; then the gain
// 10·log10(out/in) dB is reported and the sums are cleared. For example, output energy a quarter
// of input gives about -6.02 dB. Input energy at or below 1e-12, or zero output energy, reports 0
// dB, and a window of zero turns the meter off.
void ApoRuntime::UpdateEnergyMeter(const float* input, const float* output, uint32_t frames) {
    if (!input || !output || frames == 0 || meter_window_frames_ == 0) return;
    const size_t samples = static_cast<size_t>(config_.channels) * frames;
    for (size_t i = 0; i < samples; ++i) {
        const double in = input[i];
        const double out = output[i];
        input_energy_ += in * in;
        output_energy_ += out * out;
    }
    meter_frames_ += frames;
    meter_blocks_ += 1;
    if (meter_frames_ < meter_window_frames_) return;
    float gain = 0.0f;
    if (input_energy_ > 1e-12 && output_energy_ > 0.0) {
        gain = static_cast<float>(10.0 * std::log10(output_energy_ / input_energy_));
    }
    RecordProcessingGain(bridge_, gain, meter_blocks_);
    input_energy_ = 0.0;
    output_energy_ = 0.0;
    meter_frames_ = 0;
    meter_blocks_ = 0;
}

DspStatus ApoRuntime::ResetIfConfigured(uint32_t flags) { return configured_ ? Reset(flags) : kDspNotReady; }

// The delay line and the adapter are always reset. An engine reset failure moves the mode to
// failed and returns the engine's status instead of the delay line's.
DspStatus ApoRuntime::Reset(uint32_t flags) {
    const DspStatus status = delay_line_.Reset();
    if (adapter_) adapter_->Reset();
    if (!instance_.IsCreated()) return status;
    const DspStatus engine = instance_.Reset(flags);
    if (engine != kDspOk) {
        SetEngineError(engine);
        return engine;
    }
    last_pushed_control_word_ = kNothing;  // the next block pushes the control word again
    return status;
}

// compare_exchange_weak reloads word when another thread changed it between load and exchange, so
// a concurrent SetBypassAll or SetEnhanceStrength change is kept rather than overwritten.
void ApoRuntime::SetBypass(bool bypass) {
    uint64_t word = control_word_.load(std::memory_order_relaxed);
    while (!control_word_.compare_exchange_weak(word, bypass ? (word | kBypassBit) : (word & ~kBypassBit))) {
    }
}

void ApoRuntime::SetBypassAll(bool bypass_all) {
    uint64_t word = control_word_.load(std::memory_order_relaxed);
    while (!control_word_.compare_exchange_weak(word,
                                                bypass_all ? (word | kBypassAllBit) : (word & ~kBypassAllBit))) {
    }
}

// Only the low 32 bits are replaced, so both bypass flags survive; an invalid strength leaves the
// word untouched.
DspStatus ApoRuntime::SetEnhanceStrength(float strength) {
    if (!IsValidEnhanceStrength(strength)) return kDspInvalidArgument;
    const uint32_t bits = control_bits::FloatBits(strength);
    uint64_t word = control_word_.load(std::memory_order_relaxed);
    while (!control_word_.compare_exchange_weak(word, (word & ~0xFFFFFFFFull) | bits)) {
    }
    return kDspOk;
}

bool ApoRuntime::IsBypass() const { return (control_word_.load(std::memory_order_relaxed) & kBypassBit) != 0; }

// Decodes the strength from the low 32 bits through UnpackEffectControl, the same path
// PushControlWord uses.
float ApoRuntime::EnhanceStrength() const {
    return UnpackEffectControl(control_word_.load(std::memory_order_relaxed)).enhance_strength;
}

}  // namespace pelwark::windows_apo
