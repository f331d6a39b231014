// One hop: analysis transforms, mask network, mask and gain smoothing, spectral gain, inverse
// transforms, weighted overlap-add, EQ instance 1, trim, limiter and the output rings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine_state.h"
#include "mask_smoothing.h"

namespace nrx {
namespace {

constexpr float kSmoothing = 0.3f;        // gain and trim: share of the distance per hop
constexpr float kLimiterRelease = 0.06f;  // limiter gain: share of the distance per hop
constexpr float kSafetyCeiling = 0.98855f;
constexpr float kInverseScale = 1.0f / 256.0f;

// The windowed frame is real, so its spectrum is bins 0..128; the transform takes the frame in
// work_re and leaves the bins there.
void analyse(nrx_handle& h, int c) {
    float* re = h.work_re[c];
    float* im = h.work_im[c];
    for (int i = 0; i < 256; ++i) re[i] = h.window[i] * h.analysis[c][i];
    h.kernels->real_fft256(h.fft, re, re, im);
    for (uint32_t k = 0; k < kBins; ++k) h.power[c][k] = re[k] * re[k] + im[k] * im[k];
}

// Weights far beyond a trained model's can overflow the network on a loud frame, and a NaN in a
// recurrent state would stay there for good. A NaN anywhere in a stream's states reaches its
// mask in the same step, so the mask tells: such a hop applies no mask to the stream, and the
// stream starts over from zero states.
void restart_stream_if_overflowed(nrx_handle& h, int stream, float* mask) {
    bool overflowed = false;
    for (uint32_t k = 0; k < kBins; ++k) overflowed |= !(mask[k] >= 0.0f);  // a sigmoid's, or NaN
    if (!overflowed) return;
    std::memset(mask, 0, kBins * sizeof(float));
    for (auto& layer : h.states) std::memset(layer[stream], 0, sizeof layer[stream]);
}

void run_network(nrx_handle& h) {
    float* ml = h.mask[0];
    float* mr = h.mask[1];
    if (h.stereo_link == 1) {
        for (uint32_t k = 0; k < kBins; ++k) h.mid_power[k] = 0.5f * (h.power[0][k] + h.power[1][k]);
        network_forward(h.model, *h.kernels, h.mid_power, nullptr, h.states, h.network_scratch, ml, nullptr);
        restart_stream_if_overflowed(h, 0, ml);
        std::memcpy(mr, ml, kBins * sizeof(float));
        return;
    }
    network_forward(h.model, *h.kernels, h.power[0], h.power[1], h.states, h.network_scratch, ml, mr);
    restart_stream_if_overflowed(h, 0, ml);
    restart_stream_if_overflowed(h, 1, mr);
    if (h.stereo_link == 2) {
        for (uint32_t k = 0; k < kBins; ++k) ml[k] = mr[k] = std::max(ml[k], mr[k]);
    }
}

// s = sqrt(P g m + (1 - m) P) / (sqrt(P) + 1e-8): the mask decides how much of the gain applies.
void apply_spectral_gain(nrx_handle& h, int c) {
    const float gain = h.gain;
    for (uint32_t k = 0; k < kBins; ++k) {
        const float p = h.power[c][k];
        const float m = h.mask[c][k];
        const float s = std::sqrt(p * gain * m + (1.0f - m) * p) * (1.0f / (std::sqrt(p) + 1e-8f));
        h.work_re[c][k] *= s;
        h.work_im[c][k] *= s;
    }
}

// The inverse of the conjugate-symmetric spectrum whose bins 0..128 the hop has modified (bins
// 0 and 128 real), unscaled, into work_re.
void synthesise(nrx_handle& h, int c) {
    float* re = h.work_re[c];
    h.kernels->real_inverse_fft256(h.fft, re, h.work_im[c], re);
    for (int i = 0; i < 256; ++i) h.overlap[c][i] += h.window[i] * re[i] * kInverseScale;
}

void normalise_finished_half(nrx_handle& h) {
    for (int i = 0; i < 128; ++i) {
        float d = h.window_square_sum[i];
        if (!(d > 1e-6f)) d = 1e-6f;
        const float inv = 1.0f / d;
        h.overlap[0][i] *= inv;
        h.overlap[1][i] *= inv;
    }
}

float finished_half_peak(const nrx_handle& h) {
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i) peak = std::max(peak, std::fabs(h.overlap[c][i]));
    return peak;
}

// Trim and limiter gain move linearly from old to new across the hop; the safety scale keeps
// both channels below the ceiling with one factor, so the stereo image stays.
void write_output(nrx_handle& h) {
    const float trim_old = h.trim;
    const float trim_new = trim_old + (h.trim_target - trim_old) * kSmoothing;
    h.trim = trim_new;

    const bool limiting = h.limiter_enabled != 0;
    const float peak = limiting ? finished_half_peak(h) : 0.0f;
    const float t_max = std::max(trim_new, trim_old);
    float target = 1.0f;
    if (limiting && h.limiter_threshold < peak * t_max) target = h.limiter_threshold / (peak * t_max);
    const float lim_old = h.limiter_gain;
    const float lim_new = lim_old <= target ? lim_old + (target - lim_old) * kLimiterRelease : target;
    h.limiter_gain = lim_new;

    uint32_t p = (h.ring_read + h.ring_count) % kRingSize;
    for (int i = 0; i < 128; ++i) {
        const float f = static_cast<float>(i) / 128.0f;
        const float g = (trim_old + (trim_new - trim_old) * f) * (lim_old + (lim_new - lim_old) * f);
        float l = g * h.overlap[0][i];
        float r = g * h.overlap[1][i];
        if (limiting) {
            const float a = std::max(std::fabs(l), std::fabs(r));
            if (a > kSafetyCeiling) {
                const float scale = kSafetyCeiling / a;
                l *= scale;
                r *= scale;
            }
        }
        h.ring[0][p] = l;
        h.ring[1][p] = r;
        p = (p + 1) % kRingSize;
    }
    h.ring_count += 128;
}

void shift_overlap(nrx_handle& h) {
    for (int c = 0; c < 2; ++c) {
        std::memcpy(h.overlap[c], h.overlap[c] + 128, 128 * sizeof(float));
        std::memset(h.overlap[c] + 128, 0, 128 * sizeof(float));
    }
    std::memcpy(h.window_square_sum, h.window_square_sum + 128, 128 * sizeof(float));
    std::memset(h.window_square_sum + 128, 0, 128 * sizeof(float));
}

}  // namespace

void process_frame(nrx_handle& h) {
    analyse(h, 0);
    analyse(h, 1);
    run_network(h);
    for (int c = 0; c < 2; ++c) {
        smooth_mask(h.mask[c], h.previous_mask[c], h.smooth_scratch, h.mask_time_alpha,
                    h.mask_frequency_smoothing != 0);
    }
    h.gain = h.gain + (h.gain_target - h.gain) * kSmoothing;
    for (int c = 0; c < 2; ++c) {
        apply_spectral_gain(h, c);
        synthesise(h, c);
    }
    for (int i = 0; i < 256; ++i) h.window_square_sum[i] += h.window[i] * h.window[i];
    normalise_finished_half(h);
    eq_process(*h.kernels, h.eq_wet, h.overlap[0], h.overlap[1], 128);
    write_output(h);
    shift_overlap(h);
}

}  // namespace nrx
