// Per-block work of the sample-rate adapter: no allocation, no lock, no exception.
#include <algorithm>
#include <cstring>

#include "algorithm_host.h"
#include "capture_recorder.h"
#include "sample_rate_adapter.h"

namespace pelwark::windows_apo {

// Ring tags go back to kEmptySlot, so no frame from before the reset can pass Process's tag
// checks, and the previous host frame is dropped.
void SampleRateAdapter::Reset() {
    input_frames_ = 0;
    engine_frames_ = 0;
    output_frames_ = 0;
    have_previous_ = false;
    std::fill(previous_frame_.begin(), previous_frame_.end(), 0.0f);
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    std::fill(ring_tags_.begin(), ring_tags_.end(), kEmptySlot);
}

DspStatus SampleRateAdapter::Process(AlgorithmInstance& instance, const DspProcessArgs* args, float* out,
                                     CaptureRecorder& recorder) {
    if (!args || !out) return kDspInvalidArgument;
    // channels_ stays 0 until Init succeeds.
    if (channels_ == 0) return kDspNotReady;
    if (args->flags & kDspFlagResetFirst) Reset();

    const uint32_t frames = args->frames;
    const size_t channels = channels_;
    DspProcessArgs engine_args{};
    engine_args.size = sizeof(DspProcessArgs);
    engine_args.flags = args->flags;
    engine_args.input = engine_in_block_.data();
    engine_args.output = engine_out_block_.data();
    // A zero-frame block still reaches the engine at the current engine position, with its flags,
    // but advances no counter.
    if (frames == 0) {
        engine_args.position = engine_frames_;
        return instance.Process(&engine_args);
    }
    const bool silent = (args->flags & kDspFlagSilentInput) != 0;
    if (!silent && !args->input) return kDspInvalidArgument;

    // Down to the engine rate: engine frame j sits at host time j * host_rate / engine_rate.
    const uint64_t start = engine_frames_;
    uint32_t count = 0;
    for (uint32_t k = 0; k < frames; ++k) {
        const uint64_t h = input_frames_ + k;
        const float* current = silent ? silent_frame_.data() : args->input + k * channels;
        // Stops at max_engine_frames_ so writes stay inside engine_in_block_.
        while (count < max_engine_frames_) {
            const uint64_t t = engine_frames_ * host_rate_;
            const uint64_t q = t / engine_rate_;
            const uint64_t r = t % engine_rate_;
            // Engine frame j needs host frame ceil(j * 48,000 / 44,100). Frame 1 sits at host time
            // 1.088, so it waits for host frame 2 and blends frames 1 and 2 with f = 3,900 /
            // 44,100.
            if (q + (r != 0 ? 1 : 0) > h) break;  // needs a later host frame
            float* target = engine_in_block_.data() + count * channels;
            if (r == 0) {
                std::memcpy(target, current, channels * sizeof(float));
            } else {
                // The blend needs the host frame just before the current one; anything else fails
                // the block.
                if (!have_previous_ || q + 1 != h) return kDspFailed;
                const float f = static_cast<float>(r) / static_cast<float>(engine_rate_);
                const float* previous = previous_frame_.data();
                for (size_t c = 0; c < channels; ++c) target[c] = (current[c] - previous[c]) * f + previous[c];
            }
            ++engine_frames_;
            ++count;
        }
        std::memcpy(previous_frame_.data(), current, channels * sizeof(float));
        have_previous_ = true;
    }
    input_frames_ += frames;

    engine_args.frames = count;
    engine_args.position = start;
    // Both capture taps get count engine-rate frames, one before the engine call and one after it.
    recorder.Write(CaptureTap::AlgorithmIn, engine_in_block_.data(), count);
    const DspStatus status = instance.Process(&engine_args);
    if (status != kDspOk) return status;
    recorder.Write(CaptureTap::AlgorithmOut, engine_out_block_.data(), count);

    // Each slot is tagged with its engine frame number, so a reader can tell a current frame from
    // an empty or overwritten slot.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t frame = start + i;
        const size_t slot = static_cast<size_t>(frame % ring_frames_);
        std::memcpy(ring_.data() + slot * channels, engine_out_block_.data() + i * channels,
                    channels * sizeof(float));
        ring_tags_[slot] = frame;
    }

    // Back up to the host rate: output frame o reads engine time (o - 2) * engine_rate / host_rate.
    for (uint32_t k = 0; k < frames; ++k) {
        const uint64_t o = output_frames_ + k;
        float* target = out + k * channels;
        // The first two output frames are zeros. This two-frame delay ensures the upper engine
        // frame is already in the ring.
        if (o < kOutputDelayFrames) {
            std::fill(target, target + channels, 0.0f);
            continue;
        }
        // Output frame 3 reads engine time 44,100 / 48,000 = 0.919, giving lower frame 0, upper
        // frame 1 and f = 44,100 / 48,000.
        const uint64_t t = (o - kOutputDelayFrames) * engine_rate_;
        const uint64_t q = t / host_rate_;
        const uint64_t r = t % host_rate_;
        const size_t a = static_cast<size_t>(q % ring_frames_);
        // A missing or overwritten engine frame fails the block instead of reading wrong data.
        if (ring_tags_[a] != q) return kDspFailed;
        const uint64_t q2 = q + (r != 0 ? 1 : 0);
        const size_t b = static_cast<size_t>(q2 % ring_frames_);
        if (ring_tags_[b] != q2) return kDspFailed;
        const float f = static_cast<float>(r) / static_cast<float>(host_rate_);
        const float* lower = ring_.data() + a * channels;
        const float* upper = ring_.data() + b * channels;
        for (size_t c = 0; c < channels; ++c) target[c] = (upper[c] - lower[c]) * f + lower[c];
    }
    output_frames_ += frames;
    return kDspOk;
}

}  // namespace pelwark::windows_apo
