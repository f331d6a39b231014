// The exported EQ functions. Settings live in instance 1 and are mirrored into instance 2 at
// every change, so the dry and the processed path always sound the same EQ.
#include <algorithm>
#include <iterator>

#include "engine_state.h"
#include "range_check.h"

using namespace nrx;

namespace {

// The sample rate that band validation checks against, so a band's frequency must stay below half
// of it.
const float kRate = static_cast<float>(kSampleRate);

// Mirrors instance 1's bands, bypass and fade time into instance 2, then starts a change on both.
// previous_bypass must be the bypass state from before the change, so each instance fades from the
// path it was actually playing.
void apply_eq_settings(nrx_handle& h, uint32_t previous_bypass) {
    std::copy(std::begin(h.eq_wet.bands), std::end(h.eq_wet.bands), h.eq_dry.bands);
    h.eq_dry.bypass = h.eq_wet.bypass;
    h.eq_dry.fade_ms = h.eq_wet.fade_ms;
    eq_begin_change(h.eq_wet, previous_bypass);
    eq_begin_change(h.eq_dry, previous_bypass);
}

}  // namespace

extern "C" {

NRX_API nrx_status nrx_eq_get_all(nrx_handle* h, EqBand out[NRX_EQ_BANDS]) {
    if (!h || !out) return NRX_INVALID_ARGUMENT;
    // Reads instance 1 only; instance 2 always holds the same bands.
    std::copy(std::begin(h->eq_wet.bands), std::end(h->eq_wet.bands), out);
    return NRX_OK;
}

NRX_API nrx_status nrx_eq_get_band(nrx_handle* h, uint32_t index, EqBand* out) {
    if (!h || !out || index >= NRX_EQ_BANDS) return NRX_INVALID_ARGUMENT;
    *out = h->eq_wet.bands[index];
    return NRX_OK;
}

// A null handle reads as bypassed, the same state eq_init gives a new instance.
NRX_API int nrx_eq_get_bypass(nrx_handle* h) { return h ? static_cast<int>(h->eq_wet.bypass) : 1; }

NRX_API float nrx_eq_get_fade_ms(nrx_handle* h) { return h ? h->eq_wet.fade_ms : 0.0f; }

NRX_API nrx_status nrx_eq_set_all(nrx_handle* h, const EqBand bands[NRX_EQ_BANDS]) {
    if (!h || !bands) return NRX_INVALID_ARGUMENT;
    // Every band is checked before any is copied, so one invalid band leaves all settings
    // untouched.
    for (int i = 0; i < NRX_EQ_BANDS; ++i)
        if (!eq_band_valid(bands[i], kRate)) return NRX_INVALID_ARGUMENT;
    std::copy(bands, bands + NRX_EQ_BANDS, h->eq_wet.bands);
    apply_eq_settings(*h, h->eq_wet.bypass);
    return NRX_OK;
}

NRX_API nrx_status nrx_eq_set_band(nrx_handle* h, uint32_t index, const EqBand* band) {
    if (!h || index >= NRX_EQ_BANDS || !band || !eq_band_valid(*band, kRate)) return NRX_INVALID_ARGUMENT;
    h->eq_wet.bands[index] = *band;
    apply_eq_settings(*h, h->eq_wet.bypass);
    return NRX_OK;
}

NRX_API nrx_status nrx_eq_set_bypass(nrx_handle* h, int bypass) {
    if (!h) return NRX_INVALID_ARGUMENT;
    // Any nonzero value becomes 1.
    const uint32_t flag = bypass != 0;
    // An unchanged flag returns without calling apply_eq_settings, so repeated calls don't restart
    // a running crossfade.
    if (flag != h->eq_wet.bypass) {
        const uint32_t old = h->eq_wet.bypass;
        h->eq_wet.bypass = flag;
        apply_eq_settings(*h, old);
    }
    return NRX_OK;
}

NRX_API nrx_status nrx_eq_set_fade_ms(nrx_handle* h, float ms) {
    if (!h || !in_range(ms, 1.0f, 200.0f)) return NRX_INVALID_ARGUMENT;
    // Stored in instance 1 only and read when the next change starts. apply_eq_settings copies it
    // to instance 2 before that instance's fade begins, and a running fade keeps its length.
    h->eq_wet.fade_ms = ms;
    return NRX_OK;
}

}  // extern "C"
