// Frame counting and the phase-continuous test tone of pelwark_endpoint_hold.
#pragma once

#include <cstdint>

namespace pelwark::endpoint_hold {

// sample_rate x seconds, computed in double and truncated.
std::uint64_t TotalFrames(std::uint32_t sample_rate, double seconds);

// Phase step per frame: frequency x 2 pi / sample rate.
double ToneStep(double tone_hz, std::uint32_t sample_rate);

// Whether every phase a run of `seconds` reaches, (index x step), stays finite at any sample rate
// of 1 Hz or more, so that every sample is. False for a frequency that is not a number.
bool TonePhaseStaysFinite(double tone_hz, double seconds);

// Writes `frames` interleaved frames of sin((first_index + k) x step) x level into every channel.
// The caller advances first_index by `frames` so the sine runs on across buffers.
void FillTone(float* out, std::uint32_t frames, std::uint16_t channels, std::uint64_t first_index,
              double step, double level);

}  // namespace pelwark::endpoint_hold
