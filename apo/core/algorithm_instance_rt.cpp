// Engine operations called on the real-time thread: no allocation, no lock, no exception.
#include <algorithm>

#include "algorithm_host.h"
#include "enhance_strength.h"
#include "nrx_compat.h"

namespace pelwark::windows_apo {

// A plug-in receives bypass as a u32 parameter. The compatibility engine gets set_bypass, and the
// session caches the flag only on success, so GetParameter reports what the engine holds.
DspStatus AlgorithmInstance::SetBypass(bool bypass) {
    if (HasPluginInstance()) {
        DspParamValue value = MakeParamValue(kDspParamBypass);
        value.value.u32 = bypass ? 1 : 0;
        return table_->set_param(handle_, kDspParamBypass, &value);
    }
    if (HasCompatInstance()) {
        const DspStatus status = MapNrxStatus(session_->exports->set_bypass(session_->handle, bypass ? 1 : 0));
        if (status == kDspOk) session_->bypass = bypass;
        return status;
    }
    return kDspNotReady;
}

DspStatus AlgorithmInstance::SetEnhanceStrength(float strength) {
    // Strength is validated before any backend is reached, so an invalid value changes nothing. On
    // the compatibility backend, for example, 0.5 becomes set_gain_db(handle, 15.0f).
    if (!IsValidEnhanceStrength(strength)) return kDspInvalidArgument;
    if (HasPluginInstance()) {
        DspParamValue value = MakeParamValue(kDspParamEnhanceStrength);
        value.value.f32 = strength;
        return table_->set_param(handle_, kDspParamEnhanceStrength, &value);
    }
    if (HasCompatInstance()) {
        // Strength 0..1 is an enhancement gain of 0..30 dB.
        const DspStatus status = MapNrxStatus(session_->exports->set_gain_db(session_->handle, strength * 30.0f));
        if (status == kDspOk) session_->strength = strength;
        return status;
    }
    return kDspNotReady;
}

DspStatus AlgorithmInstance::ApplyTuning(const AlgorithmSettings& settings) {
    // Only the compatibility backend has tuning operations; a plug-in, or no instance at all, gets
    // kDspNotSupported.
    if (!HasCompatInstance()) return kDspNotSupported;
    const CompatExportTable& exports = *session_->exports;
    nrx_handle* handle = session_->handle;
    // In this order, each only when exported; the first failure leaves the later ones unapplied.
    if (exports.set_output_trim_db) {
        const DspStatus status = MapNrxStatus(exports.set_output_trim_db(handle, settings.output_trim_db));
        if (status != kDspOk) return status;
    }
    if (exports.set_mask_smoothing) {
        const DspStatus status = MapNrxStatus(
            exports.set_mask_smoothing(handle, settings.mask_time_alpha, settings.mask_frequency_smooth));
        if (status != kDspOk) return status;
    }
    if (exports.set_limiter) {
        const DspStatus status = MapNrxStatus(
            exports.set_limiter(handle, settings.limiter_enabled ? 1 : 0, settings.limiter_ceiling_db));
        if (status != kDspOk) return status;
    }
    // Stereo link is the last step, so its status is the function's result.
    if (exports.set_stereo_link) {
        return MapNrxStatus(exports.set_stereo_link(handle, static_cast<uint32_t>(settings.stereo_link)));
    }
    return kDspOk;
}

DspStatus AlgorithmInstance::ApplyEq(const EqUpdate& eq) {
    // eq_set_all is required; the fade and bypass exports are optional and are skipped when
    // absent.
    if (!HasCompatInstance() || !session_->exports->eq_set_all) return kDspNotSupported;
    const CompatExportTable& exports = *session_->exports;
    // Bands first: the fade published with them applies from the following EQ change on.
    DspStatus status = MapNrxStatus(exports.eq_set_all(session_->handle, eq.bands));
    if (status != kDspOk) return status;
    if (exports.eq_set_fade_ms) {
        status = MapNrxStatus(exports.eq_set_fade_ms(session_->handle, eq.fade_ms));
        if (status != kDspOk) return status;
    }
    if (exports.eq_set_bypass) return MapNrxStatus(exports.eq_set_bypass(session_->handle, eq.bypass ? 1 : 0));
    return kDspOk;
}

DspStatus AlgorithmInstance::Reset(uint32_t flags) {
    // Plug-ins receive the flags; the compatibility reset takes none, so flags are ignored there.
    if (HasPluginInstance()) return table_->reset(handle_, flags);
    if (HasCompatInstance()) return MapNrxStatus(session_->exports->reset(session_->handle));
    return kDspNotReady;
}

DspStatus AlgorithmInstance::Process(const DspProcessArgs* args) {
    if (HasPluginInstance()) return table_->process(handle_, args);
    if (!HasCompatInstance()) return kDspNotReady;

    CompatSession& session = *session_;
    // Blocks longer than max_frames would overrun the scratch buffer and the engine's configured
    // block size. The size check rejects argument structs smaller than this build's.
    if (!args || args->size < sizeof(DspProcessArgs) || args->frames > session.max_frames) {
        return kDspInvalidArgument;
    }
    // A zero-frame call is accepted with null buffers.
    if (args->frames != 0 && !args->output) return kDspInvalidArgument;
    if (args->flags & kDspFlagResetFirst) {
        const DspStatus status = MapNrxStatus(session.exports->reset(session.handle));
        if (status != kDspOk) return status;
    }
    const float* input = args->input;
    // Silent input replaces the caller's buffer with the zeroed front of scratch. For example, 2
    // channels and 480 frames zero 960 floats, which is always within scratch because frames is at
    // most max_frames.
    if (args->flags & kDspFlagSilentInput) {
        const size_t samples = static_cast<size_t>(session.channels) * args->frames;
        std::fill(session.scratch.begin(), session.scratch.begin() + samples, 0.0f);
        input = session.scratch.data();
    } else if (args->frames != 0 && !input) {
        return kDspInvalidArgument;
    }
    return MapNrxStatus(session.exports->process_interleaved(session.handle, input, args->output, args->frames));
}

}  // namespace pelwark::windows_apo
