#pragma once

#include "wav_file.h"

namespace engine_demo {

// A deterministic stand-in for game audio: a low rumble (two low sines and filtered noise)
// with short bursts of band-limited noise, alternating left and right, as footsteps.
StereoAudio footsteps_over_rumble(double seconds, uint32_t sample_rate);

}  // namespace engine_demo
