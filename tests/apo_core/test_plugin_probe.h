// What the test plug-in records, read by the tests through its test_plugin_probe export.
#ifndef PELWARK_TESTS_TEST_PLUGIN_PROBE_H
#define PELWARK_TESTS_TEST_PLUGIN_PROBE_H

#include "dsp_abi.h"

constexpr uint32_t kPluginLatency = 100;

struct TestPluginProbe {
    int create_count;
    int destroy_count;
    int reset_count;
    uint32_t last_reset_flags;
    int set_param_count;
    uint32_t bypass;
    float strength;
    int process_count;
    uint64_t last_position;
    DspConfig last_config;
    // Set by the tests: fail every process call from this one on (1-based; 0 never), report
    // another latency from get_latency than from query, another role mask, or run undelayed.
    int fail_process_at;
    uint32_t reported_latency;
    uint32_t role_mask;
    int passthrough;
};

typedef TestPluginProbe* (*TestPluginProbeFn)();

#endif
