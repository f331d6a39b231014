// What the stand-in engine library records, read by the tests through its fake_nrx_probe export.
#ifndef PELWARK_TESTS_FAKE_NRX_PROBE_H
#define PELWARK_TESTS_FAKE_NRX_PROBE_H

#include <cstddef>
#include <cstdint>

#include "nrx.h"

struct FakeNrxProbe {
    int create_count;
    int destroy_count;
    size_t last_blob_bytes;
    float created_gain_db;
    int set_bypass_count;
    int bypass;
    int set_gain_count;
    float gain_db;
    int tuning_count;
    float trim_db;
    float mask_alpha;
    int mask_frequency_smoothing;
    int limiter_set;
    int limiter_enabled;
    float limiter_db;
    uint32_t stereo_link;
    int eq_set_all_count;
    EqBand eq_bands[NRX_EQ_BANDS];
    int eq_bypass;
    float eq_fade_ms;
    int reset_count;
    int process_count;
    uint64_t frames_processed;
    // Set by the tests: fail every process call from this one on (1-based; 0 never), or every gain change.
    int fail_process_at;
    int fail_set_gain;
};

typedef FakeNrxProbe* (*FakeNrxProbeFn)();

#endif
