// The latency-matched pass-through: the input delayed by the pipeline latency, in place.
#ifndef PELWARK_APO_FALLBACK_DELAY_LINE_H
#define PELWARK_APO_FALLBACK_DELAY_LINE_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp_abi.h"

namespace pelwark::windows_apo {

class FallbackDelayLine {
public:
    // channels 1..32, delay 0..65,536 frames (0 copies).
    DspStatus Init(uint32_t channels, uint32_t delay_frames);
    // Real-time; input and output may be the same buffer.
    DspStatus Process(const DspProcessArgs* args);
    DspStatus Reset();
    // Stored for the owner to read back; the delay's output does not depend on them.
    DspStatus SetBypass(bool bypass);
    DspStatus SetEnhanceStrength(float strength);
    bool IsBypass() const { return bypass_.load(std::memory_order_relaxed) != 0; }
    float EnhanceStrength() const { return strength_.load(std::memory_order_relaxed); }

    uint32_t DelayFrames() const { return delay_frames_; }

private:
    uint32_t channels_ = 0;
    uint32_t delay_frames_ = 0;
    uint32_t next_slot_ = 0;
    std::vector<float> ring_;
    std::atomic<uint32_t> bypass_{1};
    std::atomic<float> strength_{0.0f};
};

}  // namespace pelwark::windows_apo

#endif
