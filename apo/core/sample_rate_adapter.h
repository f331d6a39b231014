// Runs the 44,100 Hz engine inside a 48,000 Hz stream: linear interpolation down, one engine
// call per host block, a ring of engine output frames tagged with their frame number, and
// linear interpolation back up, two host frames late.
#ifndef PELWARK_APO_SAMPLE_RATE_ADAPTER_H
#define PELWARK_APO_SAMPLE_RATE_ADAPTER_H

#include <cstdint>
#include <vector>

#include "dsp_abi.h"

namespace pelwark::windows_apo {

class AlgorithmInstance;
class CaptureRecorder;

class SampleRateAdapter {
public:
    // Only 48,000 -> 44,100 Hz. engine_latency is in engine frames (0 to learn the block size).
    DspStatus Init(uint32_t host_rate, uint32_t engine_rate, uint32_t channels, uint32_t max_frames,
                   uint32_t engine_latency);
    // Real-time: out receives args->frames host frames; feeds the two engine-side capture taps.
    DspStatus Process(AlgorithmInstance& instance, const DspProcessArgs* args, float* out,
                      CaptureRecorder& recorder);
    void Reset();

    uint32_t MaxEngineFrames() const { return max_engine_frames_; }
    // Latency of the whole engine path in host frames.
    uint32_t LatencyFrames() const { return latency_frames_; }

private:
    static constexpr uint64_t kEmptySlot = ~0ull;
    static constexpr uint64_t kOutputDelayFrames = 2;

    uint32_t host_rate_ = 0;
    uint32_t engine_rate_ = 0;
    uint32_t channels_ = 0;
    uint32_t max_engine_frames_ = 0;
    uint32_t latency_frames_ = 0;
    uint32_t ring_frames_ = 0;
    uint64_t input_frames_ = 0;
    uint64_t engine_frames_ = 0;
    uint64_t output_frames_ = 0;
    bool have_previous_ = false;
    std::vector<float> engine_in_block_;
    std::vector<float> engine_out_block_;
    std::vector<float> previous_frame_;
    std::vector<float> silent_frame_;
    std::vector<float> ring_;
    std::vector<uint64_t> ring_tags_;
};

}  // namespace pelwark::windows_apo

#endif
