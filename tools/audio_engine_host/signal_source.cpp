/*
 * Generates test signals for the host block by block, continuing across Fill calls through a frame
 * counter and, for noise, a generator state kept in the object.
 */
#include "signal_source.h"

#include <cmath>

namespace pelwark::host {

SignalSource::SignalSource(SignalKind kind, uint32_t sample_rate, uint32_t channels,
                           double tone_hz, double level)
    : kind_(kind),
      sample_rate_(sample_rate),
      channels_(channels),
      tone_hz_(tone_hz),
      level_(static_cast<float>(level)) {}

void SignalSource::Fill(float* out, uint32_t frames) {
  const double two_pi = 6.283185307179586;
  for (uint32_t f = 0; f < frames; ++f, ++position_) {
    float value = 0.0f;
    switch (kind_) {
      case SignalKind::Sine: {
        // Reducing the product modulo the rate keeps the sine argument small as position grows:
        // 440 Hz at 48000 Hz, frame 120 gives 52800 mod 48000 = 4800, a phase of 0.1 of a cycle.
        const double cycles = std::fmod(static_cast<double>(position_) * tone_hz_, sample_rate_);
        value = level_ * static_cast<float>(std::sin(two_pi * cycles / sample_rate_));
        break;
      }
      case SignalKind::Impulse:
        // At 48000 Hz the impulse falls on frames 4800, 52800 and so on.
        value = position_ % sample_rate_ == sample_rate_ / 10 ? level_ : 0.0f;
        break;
      case SignalKind::Noise:
        noise_state_ = noise_state_ * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 span 0 up to just under 2; subtracting 1 centres the
        // noise on zero, within plus or minus the level.
        value = level_ * (static_cast<float>(noise_state_ >> 8) / 8388608.0f - 1.0f);
        break;
      case SignalKind::Silence:
        break;
    }
    for (uint32_t c = 0; c < channels_; ++c) out[f * channels_ + c] = value;
  }
}

}  // namespace pelwark::host
