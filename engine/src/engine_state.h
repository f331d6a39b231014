// The engine state behind the opaque nrx_handle: one zero-filled allocation per stream, plus
// the weight arena that the model record owns.
#pragma once

#include <cstdint>

#include "eq.h"
#include "fft.h"
#include "kernels.h"
#include "model.h"
#include "model_format.h"
#include "network.h"
#include "nrx.h"

namespace nrx {

constexpr uint32_t kMaxChunk = 512;      // frames per process_block call
constexpr uint32_t kRingSize = 1024;     // output ring entries per channel
constexpr uint32_t kLatency = 256;
constexpr uint32_t kLowLatency = 128;
constexpr uint32_t kReportedStateBytes = 50800;

}  // namespace nrx

struct nrx_handle {
    nrx::Model model;
    const nrx::Kernels* kernels;
    nrx::FftTables fft;
    nrx::NetworkScratch network_scratch;
    alignas(32) float window[256];
    alignas(32) float analysis[2][256];  // per channel: older 128, then newest 128 samples
    uint32_t hop_counter;                // samples taken since the last hop, 0..127
    uint32_t primed;                     // 0 until the first hop has passed
    alignas(32) float overlap[2][256];
    alignas(32) float window_square_sum[256];
    alignas(32) float ring[2][nrx::kRingSize];
    uint32_t ring_read;
    uint32_t ring_count;
    alignas(32) float dry_delay[2][256];  // only the first `latency` entries are used
    uint32_t dry_index;
    alignas(32) float dry_block[2][nrx::kMaxChunk];
    alignas(32) float work_re[2][256];
    alignas(32) float work_im[2][256];
    alignas(32) float power[2][nrx::kPaddedBins];
    alignas(32) float mid_power[nrx::kPaddedBins];
    alignas(32) float mask[2][nrx::kPaddedBins];
    alignas(32) float smooth_scratch[nrx::kPaddedBins];
    uint32_t stereo_link;
    alignas(32) nrx::RecurrentStates states;
    alignas(32) float interleave[nrx::kMaxChunk * 2];
    alignas(32) float previous_mask[2][nrx::kPaddedBins];
    float mask_time_alpha;
    uint32_t mask_frequency_smoothing;
    nrx::EqInstance eq_wet;  // instance 1: the processed path
    nrx::EqInstance eq_dry;  // instance 2: the dry path
    uint32_t latency;
    float gain_target;    // power ratio
    float gain;
    float bypass_target;  // 1 bypassed, 0 processed
    float bypass_mix;
    float trim_target;    // amplitude ratio
    float trim;
    uint32_t limiter_enabled;
    float limiter_threshold;  // amplitude ratio
    float limiter_gain;
};

namespace nrx {

// Everything but the model: defaults, tables and a cleared signal state.
void engine_init(nrx_handle& h, uint32_t latency, float gain_db);
// Clears the signal state; settings survive.
void engine_reset(nrx_handle& h);
// One hop: the last 256 input samples of each channel to 128 output samples in the rings.
void process_frame(nrx_handle& h);
// Up to kMaxChunk interleaved stereo frames; out may equal in.
void process_block(nrx_handle& h, const float* in, float* out, uint32_t frames);

}  // namespace nrx
