#include "hold_tone.h"

#include <cmath>

namespace pelwark::endpoint_hold {

std::uint64_t TotalFrames(std::uint32_t sample_rate, double seconds) {
    return static_cast<std::uint64_t>(static_cast<double>(sample_rate) * seconds);
}

double ToneStep(double tone_hz, std::uint32_t sample_rate) {
    constexpr double kTwoPi = 6.283185307179586;
    return tone_hz * kTwoPi / static_cast<double>(sample_rate);
}

void FillTone(float* out, std::uint32_t frames, std::uint16_t channels, std::uint64_t first_index,
              double step, double level) {
    for (std::uint32_t k = 0; k < frames; ++k) {
        // One sine per frame, shared by all channels.
        const auto sample =
            static_cast<float>(std::sin(static_cast<double>(first_index + k) * step) * level);
        for (std::uint16_t c = 0; c < channels; ++c) *out++ = sample;
    }
}

}  // namespace pelwark::endpoint_hold
