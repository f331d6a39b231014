#include "hold_tone.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelwark::endpoint_hold {
namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

std::uint64_t TotalFrames(std::uint32_t sample_rate, double seconds) {
    return static_cast<std::uint64_t>(static_cast<double>(sample_rate) * seconds);
}

double ToneStep(double tone_hz, std::uint32_t sample_rate) {
    return tone_hz * kTwoPi / static_cast<double>(sample_rate);
}

bool TonePhaseStaysFinite(double tone_hz, double seconds) {
    // The rate cancels out: the last index is below rate x seconds and the step is
    // 2 pi x frequency / rate, so no phase exceeds 2 pi x |frequency| x seconds, and no step
    // exceeds 2 pi x |frequency|. Half the double range absorbs the rounding of those products.
    const double largest = std::abs(tone_hz) * kTwoPi * std::max(seconds, 1.0);
    return largest <= std::numeric_limits<double>::max() / 2;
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
