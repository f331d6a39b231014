/*
 * Prepares the adapter for one stream. It accepts only a 48,000 Hz host rate and a 44,100 Hz
 * engine rate, sizes every buffer for the largest host block, derives the latency, and clears the
 * counters through Reset, so Process can run without allocating.
 */
#include "sample_rate_adapter.h"

#include <new>

namespace pelwark::windows_apo {

DspStatus SampleRateAdapter::Init(uint32_t host_rate, uint32_t engine_rate, uint32_t channels, uint32_t max_frames,
                                  uint32_t engine_latency) {
    if (host_rate != 48000 || engine_rate != 44100 || channels == 0 || max_frames == 0) {
        return kDspUnsupportedFormat;
    }
    // This is ceil(max_frames * 44,100 / 48,000) + 2: max_frames 480 gives 441 + 2 = 443 engine
    // frames per call.
    const uint64_t max_engine_frames =
        (static_cast<uint64_t>(max_frames) * engine_rate + host_rate - 1) / host_rate + 2;
    // engine_latency 256 gives ceil(256 * 48,000 / 44,100) = 279, plus the two-frame output delay,
    // for 281 host frames.
    const uint64_t latency_frames =
        (static_cast<uint64_t>(engine_latency) * host_rate + engine_rate - 1) / engine_rate + kOutputDelayFrames;
    const uint64_t ring_frames = max_engine_frames + 16;
    try {
        engine_in_block_.assign(max_engine_frames * channels, 0.0f);
        engine_out_block_.assign(max_engine_frames * channels, 0.0f);
        previous_frame_.assign(channels, 0.0f);
        silent_frame_.assign(channels, 0.0f);
        ring_.assign(ring_frames * channels, 0.0f);
        ring_tags_.assign(ring_frames, kEmptySlot);
    } catch (const std::exception&) {
        return kDspOutOfMemory;
    }
    host_rate_ = host_rate;
    engine_rate_ = engine_rate;
    channels_ = channels;
    max_engine_frames_ = static_cast<uint32_t>(max_engine_frames);
    latency_frames_ = static_cast<uint32_t>(latency_frames);
    ring_frames_ = static_cast<uint32_t>(ring_frames);
    Reset();
    return kDspOk;
}

}  // namespace pelwark::windows_apo
