/*
 * Builds a reproducible stereo test signal. Both channels carry a rumble of two low sines plus 60
 * Hz low-passed noise. Every 0.55 s an 80 ms burst of 300 Hz to 3 kHz noise decays away, landing
 * mostly left or mostly right in turn. One Noise generator feeds both parts and is drawn twice per
 * frame in a fixed order, so a given length and rate always yield the same samples.
 */
#include "test_signal.h"

#include <cmath>

namespace engine_demo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift32: the same noise on every run and every platform.
class Noise {
public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Maps the 32-bit state onto [-1, 1) by dividing by 2^31.
        return state_ / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_ = 0x9E3779B9u;
};

// One-pole low-pass coefficient for a corner frequency.
double one_pole(double hz, double rate) { return 1.0 - std::exp(-2.0 * kPi * hz / rate); }

}  // namespace

StereoAudio footsteps_over_rumble(double seconds, uint32_t sample_rate) {
    const double rate = sample_rate;
    const size_t frames = static_cast<size_t>(seconds * rate);
    const double step_period = 0.55, step_length = 0.08;
    const double rumble_lp = one_pole(60.0, rate), step_hp = one_pole(300.0, rate), step_lp = one_pole(3000.0, rate);
    Noise noise;
    double rumble_noise = 0, hp_state = 0, lp_state = 0;
    StereoAudio audio;
    audio.sample_rate = sample_rate;
    audio.interleaved.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = i / rate;
        rumble_noise += rumble_lp * (noise.next() - rumble_noise);
        const double rumble = 0.22 * std::sin(2 * kPi * 31 * t) + 0.12 * std::sin(2 * kPi * 47 * t + 1.0) +
                              0.5 * rumble_noise;
        // Band-limited noise (300 Hz .. 3 kHz), gated into decaying bursts.
        const double white = noise.next();
        hp_state += step_hp * (white - hp_state);
        // Subtracting hp_state keeps what the 300 Hz low-pass removes, which acts as a high-pass;
        // the result is then low-passed at 3 kHz. Both filters run on every frame, so each burst
        // starts from settled filter state.
        lp_state += step_lp * ((white - hp_state) - lp_state);
        const long step = static_cast<long>(t / step_period);
        // Example: at t = 0.57 s the step is 1 and since is 0.02 s, giving an envelope of e^-1
        // (about 0.37) panned 0.75 right. At t = 1.2 s, since is 0.1 s, past 0.08, so no step
        // sounds.
        const double since = t - step * step_period;
        const double envelope = since < step_length ? std::exp(-since / 0.02) : 0.0;
        const double pan = step % 2 ? 0.75 : 0.25;  // share of the step in the right channel
        const double steps = 0.35 * envelope * lp_state;
        audio.interleaved[2 * i] = static_cast<float>(rumble + steps * (1 - pan));
        audio.interleaved[2 * i + 1] = static_cast<float>(rumble + steps * pan);
    }
    return audio;
}

}  // namespace engine_demo
