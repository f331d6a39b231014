#pragma once

#include <vector>

namespace engine_demo {

// Energy of interleaved stereo audio in three bands: below 150 Hz (rumble), 150 Hz to 5 kHz
// (where footsteps carry) and above 5 kHz, through second-order Butterworth filters.
struct BandEnergies {
    double low = 0, footsteps = 0, high = 0;
};

BandEnergies band_energies(const std::vector<float>& interleaved, double sample_rate);

}  // namespace engine_demo
