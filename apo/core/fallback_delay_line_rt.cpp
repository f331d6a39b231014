// Per-block work of the fallback delay line: no allocation, no lock, no exception.
#include <algorithm>

#include "enhance_strength.h"
#include "fallback_delay_line.h"

namespace pelwark::windows_apo {

DspStatus FallbackDelayLine::Process(const DspProcessArgs* args) {
    if (channels_ == 0 || !args || args->size < sizeof(DspProcessArgs) || !args->output) {
        return kDspInvalidArgument;
    }
    const bool silent = (args->flags & kDspFlagSilentInput) != 0;
    if (!silent && args->frames != 0 && !args->input) return kDspInvalidArgument;
    if (args->flags & kDspFlagResetFirst) {
        const DspStatus status = Reset();
        if (status != kDspOk) return status;
    }
    const size_t samples = static_cast<size_t>(args->frames) * channels_;
    if (samples == 0) return kDspOk;
    const float* input = args->input;
    float* output = args->output;

    if (delay_frames_ == 0) {
        if (silent) {
            std::fill(output, output + samples, 0.0f);
        } else if (output != input) {
            std::copy(input, input + samples, output);
        }
        return kDspOk;
    }
    size_t i = 0;
    for (uint32_t frame = 0; frame < args->frames; ++frame) {
        float* slot = ring_.data() + static_cast<size_t>(next_slot_) * channels_;
        for (uint32_t c = 0; c < channels_; ++c, ++i) {
            const float incoming = silent ? 0.0f : input[i];  // read before the same sample is written
            output[i] = slot[c];
            slot[c] = incoming;
        }
        if (++next_slot_ == delay_frames_) next_slot_ = 0;
    }
    return kDspOk;
}

DspStatus FallbackDelayLine::Reset() {
    if (channels_ == 0) return kDspNotReady;
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    next_slot_ = 0;
    return kDspOk;
}

DspStatus FallbackDelayLine::SetBypass(bool bypass) {
    if (channels_ == 0) return kDspNotReady;
    bypass_.store(bypass ? 1 : 0, std::memory_order_relaxed);
    return kDspOk;
}

DspStatus FallbackDelayLine::SetEnhanceStrength(float strength) {
    if (channels_ == 0) return kDspNotReady;
    if (!IsValidEnhanceStrength(strength)) return kDspInvalidArgument;
    strength_.store(strength, std::memory_order_relaxed);
    return kDspOk;
}

}  // namespace pelwark::windows_apo
