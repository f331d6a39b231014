// The exported engine functions other than the EQ ones: create, query, processing, settings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "decibels.h"
#include "engine_state.h"
#include "fp_mode.h"
#include "range_check.h"

using namespace nrx;

namespace {

constexpr std::align_val_t kStateAlignment{64};

bool format_supported(const nrx_config& c) { return c.sample_rate == kSampleRate && c.channels == 2; }

uint32_t latency_for(const nrx_config& c) { return c.low_latency ? kLowLatency : kLatency; }

// The enhancement gain's range in dB as the setter takes it.
constexpr float kLowestGainDb = -60.0f;
constexpr float kHighestGainDb = 40.0f;

void free_state(nrx_handle* h) {
    model_free(h->model);
    h->~nrx_handle();
    ::operator delete(h, kStateAlignment);
}

}  // namespace

extern "C" {

NRX_API nrx_status nrx_create(const nrx_config* config, const void* blob, size_t blob_bytes,
                              nrx_handle** out) {
    if (!config || !blob || !out) return NRX_INVALID_ARGUMENT;
    *out = nullptr;
    if (!format_supported(*config)) return NRX_UNSUPPORTED_FORMAT;
    // A non-finite gain would be stored as NaN or infinity and poison the processed path.
    if (!std::isfinite(config->gain_db)) return NRX_INVALID_ARGUMENT;
    void* memory = ::operator new(sizeof(nrx_handle), kStateAlignment, std::nothrow);
    if (!memory) return NRX_OUT_OF_MEMORY;
    std::memset(memory, 0, sizeof(nrx_handle));
    nrx_handle* h = new (memory) nrx_handle;
    if (!model_load(h->model, blob, blob_bytes)) {
        free_state(h);
        return NRX_MODEL_REJECTED;
    }
    // Create takes any finite gain. Past the setter's top the power ratio can overflow the spectral
    // gain of a loud hop, and from 385 dB it is infinite itself, which would leave the smoothed gain
    // NaN for good; such a gain is stored as the setter's top. Lower gains only come closer to 0.
    engine_init(*h, latency_for(*config), std::min(config->gain_db, kHighestGainDb));
    // Optional: without the copy (weights that are not all halves, no memory) the arena serves.
    if (h->kernels->gemv_half) model_add_half_copy(h->model);
    *out = h;
    return NRX_OK;
}

NRX_API void nrx_destroy(nrx_handle* h) {
    if (h) free_state(h);
}

NRX_API nrx_status nrx_query(const nrx_config* config, nrx_info* info) {
    if (!config || !info) return NRX_INVALID_ARGUMENT;
    if (!format_supported(*config)) return NRX_UNSUPPORTED_FORMAT;
    info->latency = latency_for(*config);
    info->state_bytes = kReportedStateBytes;
    info->model_bytes = static_cast<uint32_t>(model_arena_bytes());
    info->reserved = 0;
    return NRX_OK;
}

NRX_API void nrx_get_version(int* major, int* minor, int* patch) {
    if (major) *major = 1;
    if (minor) *minor = 10;
    if (patch) *patch = 0;
}

NRX_API uint32_t nrx_get_latency(nrx_handle* h) { return h ? h->latency : 0; }

NRX_API nrx_status nrx_process(nrx_handle* h, const float* const in[2], float* const out[2],
                               uint32_t frames) {
    if (!h) return NRX_INVALID_ARGUMENT;
    if (frames == 0) return NRX_OK;
    if (!in || !out || !in[0] || !in[1] || !out[0] || !out[1]) return NRX_INVALID_ARGUMENT;
    // The copies run under the caller's floating-point mode, only the processing without denormals.
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < kMaxChunk ? frames - done : kMaxChunk;
        for (uint32_t i = 0; i < n; ++i) {
            h->interleave[2 * i] = in[0][done + i];
            h->interleave[2 * i + 1] = in[1][done + i];
        }
        {
            FlushDenormals flush;
            process_block(*h, h->interleave, h->interleave, n);
        }
        for (uint32_t i = 0; i < n; ++i) {
            out[0][done + i] = h->interleave[2 * i];
            out[1][done + i] = h->interleave[2 * i + 1];
        }
        done += n;
    }
    return NRX_OK;
}

NRX_API nrx_status nrx_process_interleaved(nrx_handle* h, const float* in, float* out, uint32_t frames) {
    if (!h) return NRX_INVALID_ARGUMENT;
    if (frames == 0) return NRX_OK;
    if (!in || !out) return NRX_INVALID_ARGUMENT;
    FlushDenormals flush;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < kMaxChunk ? frames - done : kMaxChunk;
        process_block(*h, in + 2 * size_t{done}, out + 2 * size_t{done}, n);
        done += n;
    }
    return NRX_OK;
}

NRX_API nrx_status nrx_reset(nrx_handle* h) {
    if (!h) return NRX_INVALID_ARGUMENT;
    engine_reset(*h);
    return NRX_OK;
}

NRX_API nrx_status nrx_set_bypass(nrx_handle* h, int bypass) {
    if (!h) return NRX_INVALID_ARGUMENT;
    h->bypass_target = bypass ? 1.0f : 0.0f;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_gain_db(nrx_handle* h, float gain_db) {
    if (!h || !in_range(gain_db, kLowestGainDb, kHighestGainDb)) return NRX_INVALID_ARGUMENT;
    h->gain_target = power_ratio(gain_db);
    return NRX_OK;
}

NRX_API nrx_status nrx_set_output_trim_db(nrx_handle* h, float trim_db) {
    if (!h || !in_range(trim_db, -60.0f, 20.0f)) return NRX_INVALID_ARGUMENT;
    h->trim_target = amplitude_ratio(trim_db);
    return NRX_OK;
}

NRX_API nrx_status nrx_set_limiter(nrx_handle* h, int enabled, float threshold_db) {
    if (!h || !in_range(threshold_db, -12.0f, 0.0f)) return NRX_INVALID_ARGUMENT;
    h->limiter_threshold = amplitude_ratio(threshold_db);
    h->limiter_enabled = enabled ? 1 : 0;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_mask_smoothing(nrx_handle* h, float alpha, int frequency_smoothing) {
    if (!h || !in_range(alpha, 0.0f, 0.95f)) return NRX_INVALID_ARGUMENT;
    h->mask_time_alpha = alpha;
    h->mask_frequency_smoothing = frequency_smoothing ? 1 : 0;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_stereo_link(nrx_handle* h, uint32_t mode) {
    if (!h || mode > 2) return NRX_INVALID_ARGUMENT;
    if (mode == h->stereo_link) return NRX_OK;
    // Both streams of a two-stream mode start from the shared state.
    for (auto& layer : h->states) std::memcpy(layer[1], layer[0], sizeof layer[0]);
    h->stereo_link = mode;
    return NRX_OK;
}

}  // extern "C"
