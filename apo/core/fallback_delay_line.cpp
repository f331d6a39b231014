#include "fallback_delay_line.h"

#include <new>

namespace pelwark::windows_apo {

DspStatus FallbackDelayLine::Init(uint32_t channels, uint32_t delay_frames) {
    if (channels < 1 || channels > 32 || delay_frames > 65536) return kDspInvalidArgument;
    std::vector<float> ring;
    try {
        ring.assign(static_cast<size_t>(delay_frames) * channels, 0.0f);
    } catch (const std::exception&) {
        return kDspOutOfMemory;  // the previous state stays
    }
    ring_.swap(ring);
    channels_ = channels;
    delay_frames_ = delay_frames;
    next_slot_ = 0;
    bypass_.store(1, std::memory_order_relaxed);
    strength_.store(0.0f, std::memory_order_relaxed);
    return kDspOk;
}

}  // namespace pelwark::windows_apo
