// A stand-in engine library with the nrx_ exports: a pure 256-frame delay that records what the
// host asked of it. Built in variants (missing exports, another major version) by definitions.
#define NRX_BUILDING
#include <cstdlib>
#include <cstring>

#include "fake_nrx_probe.h"
#include "nrx.h"

#ifndef FAKE_NRX_MAJOR
// Major version that nrx_get_version reports; a build can define FAKE_NRX_MAJOR to produce a
// library that reports another major version.
#define FAKE_NRX_MAJOR 1
#endif

namespace {

// Depth of each handle's ring, and so the delay in frames that nrx_process_interleaved applies;
// nrx_get_latency reports it, and nrx_query reports it unless low_latency is set, when it reports
// 128.
constexpr uint32_t kLatency = 256;
// One probe for the whole library, so every handle adds to the same counters; tests reach it
// through the fake_nrx_probe export.
FakeNrxProbe g_probe;

// Only 44,100 Hz stereo is accepted; any other rate or channel count makes query and create return
// NRX_UNSUPPORTED_FORMAT.
bool ValidFormat(const nrx_config* c) { return c->sample_rate == 44100 && c->channels == 2; }

}  // namespace

// Per-instance history: ring holds the last kLatency stereo frames and next is the slot to read
// out and then overwrite; calloc zeroes both, so the first 256 frames out are silence.
struct nrx_handle {
    float ring[kLatency][2];
    uint32_t next;
};

extern "C" {

NRX_API FakeNrxProbe* fake_nrx_probe() { return &g_probe; }

// Each out-pointer may be null and is then left alone.
NRX_API void nrx_get_version(int* major, int* minor, int* patch) {
    if (major) *major = FAKE_NRX_MAJOR;
    if (minor) *minor = 10;
    if (patch) *patch = 0;
}

NRX_API nrx_status nrx_query(const nrx_config* config, nrx_info* info) {
    if (!config || !info) return NRX_INVALID_ARGUMENT;
    if (!ValidFormat(config)) return NRX_UNSUPPORTED_FORMAT;
    *info = nrx_info{config->low_latency ? 128u : kLatency, 50800, 1851424, 0};
    return NRX_OK;
}

NRX_API nrx_status nrx_create(const nrx_config* config, const void* blob, size_t blob_bytes, nrx_handle** out) {
    if (!config || !blob || !out) return NRX_INVALID_ARGUMENT;
    *out = nullptr;
    if (!ValidFormat(config)) return NRX_UNSUPPORTED_FORMAT;
    // A blob that begins with the four bytes BAD! is refused as a model, before any counter moves;
    // a blob shorter than four bytes is never compared.
    if (blob_bytes >= 4 && std::memcmp(blob, "BAD!", 4) == 0) return NRX_MODEL_REJECTED;
    // Counted only once format and model are accepted, so a refused create leaves the probe
    // unchanged.
    g_probe.create_count++;
    g_probe.last_blob_bytes = blob_bytes;
    g_probe.created_gain_db = config->gain_db;
    *out = static_cast<nrx_handle*>(std::calloc(1, sizeof(nrx_handle)));
    // *out was set to null above, so it stays null when calloc fails.
    return *out ? NRX_OK : NRX_OUT_OF_MEMORY;
}

NRX_API void nrx_destroy(nrx_handle* h) {
    // Only a non-null handle counts as destroyed.
    if (h) g_probe.destroy_count++;
    std::free(h);
}

#ifndef FAKE_NRX_OMIT_GET_LATENCY
NRX_API uint32_t nrx_get_latency(nrx_handle* h) { return h ? kLatency : 0; }
#endif

NRX_API nrx_status nrx_process_interleaved(nrx_handle* h, const float* in, float* out, uint32_t frames) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.process_count++;
    // process_count rises before this test, so fail_process_at = 3 lets two calls through and
    // fails the third and every later one; failed calls still add to process_count.
    if (g_probe.fail_process_at && g_probe.process_count >= g_probe.fail_process_at) return NRX_INVALID_ARGUMENT;
    // A zero-frame call succeeds even with null buffers.
    if (frames == 0) return NRX_OK;
    if (!in || !out) return NRX_INVALID_ARGUMENT;
    g_probe.frames_processed += frames;
    // Each frame is read from its slot before the slot is overwritten, so in and out may be the
    // same buffer; with kLatency 256, input frame i of the stream leaves as output frame i + 256.
    for (uint32_t i = 0; i < frames; ++i) {
        float* slot = h->ring[h->next];
        const float left = in[2 * i], right = in[2 * i + 1];
        out[2 * i] = slot[0];
        out[2 * i + 1] = slot[1];
        slot[0] = left;
        slot[1] = right;
        h->next = (h->next + 1) % kLatency;
    }
    return NRX_OK;
}

NRX_API nrx_status nrx_reset(nrx_handle* h) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.reset_count++;
    // Clears the history and restarts at slot 0, so output is silent for the next 256 frames.
    std::memset(h->ring, 0, sizeof(h->ring));
    h->next = 0;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_bypass(nrx_handle* h, int bypass) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.set_bypass_count++;
    g_probe.bypass = bypass;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_gain_db(nrx_handle* h, float gain_db) {
    // Written with negations so NaN fails both tests: the gain must lie in [-60, 40] dB, e.g. 40
    // is accepted while 40.5 or NaN is refused.
    if (!h || !(gain_db >= -60.0f && !(gain_db > 40.0f))) return NRX_INVALID_ARGUMENT;
    // Checked after the range, so set_gain_count and gain_db record only accepted changes.
    if (g_probe.fail_set_gain) return NRX_INVALID_ARGUMENT;
    g_probe.set_gain_count++;
    g_probe.gain_db = gain_db;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_output_trim_db(nrx_handle* h, float trim_db) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.tuning_count++;
    g_probe.trim_db = trim_db;
    return NRX_OK;
}

NRX_API nrx_status nrx_set_mask_smoothing(nrx_handle* h, float alpha, int frequency_smoothing) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.mask_alpha = alpha;
    g_probe.mask_frequency_smoothing = frequency_smoothing;
    return NRX_OK;
}

#ifndef FAKE_NRX_OMIT_LIMITER
NRX_API nrx_status nrx_set_limiter(nrx_handle* h, int enabled, float threshold_db) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.limiter_set = 1;
    g_probe.limiter_enabled = enabled;
    g_probe.limiter_db = threshold_db;
    return NRX_OK;
}
#endif

NRX_API nrx_status nrx_set_stereo_link(nrx_handle* h, uint32_t mode) {
    // Modes 0, 1 and 2 are accepted; anything larger is refused.
    if (!h || mode > 2) return NRX_INVALID_ARGUMENT;
    g_probe.stereo_link = mode;
    return NRX_OK;
}

#ifndef FAKE_NRX_OMIT_EQ_SET_ALL
NRX_API nrx_status nrx_eq_set_all(nrx_handle* h, const EqBand bands[NRX_EQ_BANDS]) {
    if (!h || !bands) return NRX_INVALID_ARGUMENT;
    g_probe.eq_set_all_count++;
    // Copies all NRX_EQ_BANDS bands in one block.
    std::memcpy(g_probe.eq_bands, bands, sizeof(g_probe.eq_bands));
    return NRX_OK;
}
#endif

NRX_API nrx_status nrx_eq_set_bypass(nrx_handle* h, int bypass) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.eq_bypass = bypass;
    return NRX_OK;
}

NRX_API nrx_status nrx_eq_set_fade_ms(nrx_handle* h, float ms) {
    if (!h) return NRX_INVALID_ARGUMENT;
    g_probe.eq_fade_ms = ms;
    return NRX_OK;
}

}  // extern "C"
