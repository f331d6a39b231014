// The block processor: dry delay, analysis buffering with the hop trigger, the output rings
// and the bypass mix between the dry and the processed path.
#include <cmath>
#include <cstring>

#include "decibels.h"
#include "engine_state.h"

namespace nrx {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kBypassStep = 1.0f / 256.0f;

// The largest sample magnitude taken as audio, 120 dB above full scale. A larger one, like a
// NaN or an infinity, would overflow the frame power (up to (127.5 x)^2 per bin) and poison the
// recurrent states, the overlap-add and the EQ for good; it enters as silence instead. One
// comparison, which NaN fails.
constexpr float kLargestSample = 1e6f;
inline float audio_or_zero(float x) { return std::fabs(x) <= kLargestSample ? x : 0.0f; }

inline float step_toward(float mix, float target) {
    if (mix < target) {
        mix += kBypassStep;
        if (mix > target) mix = target;
    } else if (mix > target) {
        mix -= kBypassStep;
        if (mix < target) mix = target;
    }
    return mix;
}

// out = (dry - wet) x mix + wet. Either path can leave the float range (stacked resonant EQ
// boosts, trim on a hop that overflowed), and then so would the mix, even where that path's weight
// is 0: (NaN - wet) x 0 + wet is NaN. Only then is the mix made again from the paths' finite
// samples, a path that overflowed counting as silence. In double, with weights that add up to 1,
// that sum stays within the float range, so every sample out is finite.
inline float mix_paths(float dry, float wet, float mix) {
    const float out = (dry - wet) * mix + wet;
    if (std::isfinite(out)) return out;
    const double finite_dry = std::isfinite(dry) ? dry : 0.0;
    const double finite_wet = std::isfinite(wet) ? wet : 0.0;
    return static_cast<float>(finite_dry * mix + finite_wet * (1.0 - mix));
}

void clear_signal_state(nrx_handle& h) {
    std::memset(h.analysis, 0, sizeof h.analysis);
    std::memset(h.overlap, 0, sizeof h.overlap);
    std::memset(h.window_square_sum, 0, sizeof h.window_square_sum);
    std::memset(h.ring, 0, sizeof h.ring);
    std::memset(h.dry_delay, 0, sizeof h.dry_delay);
    std::memset(h.states, 0, sizeof h.states);
    std::memset(h.previous_mask, 0, sizeof h.previous_mask);
    eq_reset(h.eq_wet);
    eq_reset(h.eq_dry);
    h.limiter_gain = 1.0f;
    h.hop_counter = 0;
    h.primed = 0;
    h.dry_index = 0;
    h.ring_read = 0;
    h.ring_count = h.latency;  // the rings start with `latency` zeros
    h.gain = h.gain_target;
    h.trim = h.trim_target;
    h.bypass_mix = h.bypass_target;
}

}  // namespace

void engine_init(nrx_handle& h, uint32_t latency, float gain_db) {
    h.kernels = &kernels_for_this_cpu();
    fft_init(h.fft);
    for (int i = 0; i < 256; ++i) h.window[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * kPi * i / 255.0)));
    h.latency = latency;
    h.gain_target = power_ratio(gain_db);
    h.bypass_target = 0.0f;
    h.trim_target = 1.0f;
    h.mask_time_alpha = 0.6f;
    h.mask_frequency_smoothing = 1;
    h.limiter_enabled = 1;
    h.limiter_threshold = amplitude_ratio(-1.0f);
    h.stereo_link = 1;
    eq_init(h.eq_wet, static_cast<float>(kSampleRate));
    eq_init(h.eq_dry, static_cast<float>(kSampleRate));
    clear_signal_state(h);
}

void engine_reset(nrx_handle& h) { clear_signal_state(h); }

void process_block(nrx_handle& h, const float* in, float* out, uint32_t frames) {
    // The whole chunk's input is read before any output is written, so out may equal in.
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float x = audio_or_zero(in[2 * i + c]);
            h.dry_block[c][i] = h.dry_delay[c][h.dry_index];
            h.dry_delay[c][h.dry_index] = x;
            h.analysis[c][128 + h.hop_counter] = x;
        }
        ++h.hop_counter;
        if (++h.dry_index == h.latency) h.dry_index = 0;
        if (h.hop_counter == 128) {
            h.hop_counter = 0;
            if (h.primed) {
                process_frame(h);
            } else {
                h.primed = 1;
            }
            for (int c = 0; c < 2; ++c) std::memcpy(h.analysis[c], h.analysis[c] + 128, 128 * sizeof(float));
        }
    }
    eq_process(*h.kernels, h.eq_dry, h.dry_block[0], h.dry_block[1], frames);
    for (uint32_t i = 0; i < frames; ++i) {
        float wet_l = 0.0f, wet_r = 0.0f;
        if (h.ring_count > 0) {
            wet_l = h.ring[0][h.ring_read];
            wet_r = h.ring[1][h.ring_read];
            h.ring_read = (h.ring_read + 1) % kRingSize;
            --h.ring_count;
        }
        h.bypass_mix = step_toward(h.bypass_mix, h.bypass_target);
        const float mix = h.bypass_mix;
        out[2 * i] = mix_paths(h.dry_block[0][i], wet_l, mix);
        out[2 * i + 1] = mix_paths(h.dry_block[1][i], wet_r, mix);
    }
}

}  // namespace nrx
