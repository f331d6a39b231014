// Generated test signals, block by block.
#pragma once

#include <cstdint>

#include "host_options.h"

namespace pelwark::host {

class SignalSource {
 public:
  SignalSource(SignalKind kind, uint32_t sample_rate, uint32_t channels, double tone_hz,
               double level);

  // Fills frames × channels interleaved samples continuing where the last call ended.
  // Sine: the tone on every channel. Impulse: one sample at the level on every channel,
  // 100 ms into each second. Noise: deterministic white noise. Silence: zeros.
  void Fill(float* out, uint32_t frames);

 private:
  SignalKind kind_;
  uint32_t sample_rate_;
  uint32_t channels_;
  double tone_hz_;
  float level_;
  uint64_t position_ = 0;
  uint32_t noise_state_ = 0x12345678u;
};

}  // namespace pelwark::host
