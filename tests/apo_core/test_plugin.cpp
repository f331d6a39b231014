// A small algorithm plug-in with the pelwark_dsp_get_api entry point: a delay of kPluginLatency
// frames at any rate and channel count, with the two built-in parameters. PLUGIN_BAD_TABLE
// builds a variant whose table lacks get_param.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dsp_abi.h"
#include "test_plugin_probe.h"

#if defined(_WIN32)
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

TestPluginProbe g_probe;

struct Plugin {
    uint32_t channels = 0;
    uint32_t max_frames = 0;
    uint32_t delay = 0;
    std::vector<float> ring;
    uint32_t next = 0;
    bool bypass = true;
    float strength = 0.0f;
};

DspStatus Query(const DspConfig* config, DspInfo* info) {
    if (!config || !info || config->size < sizeof(DspConfig) || info->size < sizeof(DspInfo)) return kDspInvalidArgument;
    const uint32_t size = info->size;
    std::memset(info, 0, sizeof(DspInfo));
    info->size = size;
    info->version = PELWARK_DSP_ABI_VERSION;
    info->role_mask = g_probe.role_mask ? g_probe.role_mask : 6;
    info->latency = g_probe.passthrough ? 0 : kPluginLatency;
    info->param_count = 2;
    std::strcpy(info->id, "test.plugin.delay");
    std::strcpy(info->name, "Test delay");
    return kDspOk;
}

DspStatus Create(const DspConfig* config, const void*, size_t, DspHandle* out) {
    if (!config || !out || config->input_channels == 0) return kDspInvalidArgument;
    g_probe.create_count++;
    g_probe.last_config = *config;
    Plugin* plugin = new (std::nothrow) Plugin;
    if (!plugin) return kDspOutOfMemory;
    plugin->channels = config->input_channels;
    plugin->max_frames = config->max_frames;
    plugin->delay = g_probe.passthrough ? 0 : kPluginLatency;
    plugin->ring.assign(static_cast<size_t>(plugin->delay) * plugin->channels, 0.0f);
    *out = plugin;
    return kDspOk;
}

void Destroy(DspHandle handle) {
    g_probe.destroy_count++;
    delete static_cast<Plugin*>(handle);
}

DspStatus Reset(DspHandle handle, uint32_t flags) {
    g_probe.reset_count++;
    g_probe.last_reset_flags = flags;
    Plugin* plugin = static_cast<Plugin*>(handle);
    std::fill(plugin->ring.begin(), plugin->ring.end(), 0.0f);
    plugin->next = 0;
    return kDspOk;
}

uint32_t GetLatency(DspHandle handle) {
    return g_probe.reported_latency ? g_probe.reported_latency : static_cast<Plugin*>(handle)->delay;
}
uint32_t GetParamCount(DspHandle) { return 2; }
DspStatus GetParamInfo(DspHandle, uint32_t, DspParamInfo*) { return kDspNotSupported; }

DspStatus SetParam(DspHandle handle, uint32_t id, const DspParamValue* value) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    g_probe.set_param_count++;
    if (id == kDspParamBypass) {
        plugin->bypass = value->value.u32 != 0;
        g_probe.bypass = value->value.u32;
        return kDspOk;
    }
    if (id == kDspParamEnhanceStrength) {
        plugin->strength = value->value.f32;
        g_probe.strength = value->value.f32;
        return kDspOk;
    }
    return kDspNotSupported;
}

DspStatus GetParam(DspHandle handle, uint32_t id, DspParamValue* value) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    value->id = id;
    if (id == kDspParamBypass) value->value.u32 = plugin->bypass ? 1 : 0;
    else if (id == kDspParamEnhanceStrength) value->value.f32 = plugin->strength;
    else return kDspNotSupported;
    return kDspOk;
}

DspStatus Process(DspHandle handle, const DspProcessArgs* args) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    g_probe.process_count++;
    if (!args || args->size < sizeof(DspProcessArgs) || args->frames > plugin->max_frames) return kDspInvalidArgument;
    if (g_probe.fail_process_at && g_probe.process_count >= g_probe.fail_process_at) return kDspFailed;
    if (args->flags & kDspFlagResetFirst) Reset(handle, 0);
    g_probe.last_position = args->position;
    const bool silent = (args->flags & kDspFlagSilentInput) != 0;
    const size_t samples = static_cast<size_t>(args->frames) * plugin->channels;
    if (plugin->delay == 0) {
        for (size_t i = 0; i < samples; ++i) args->output[i] = silent ? 0.0f : args->input[i];
        return kDspOk;
    }
    for (uint32_t i = 0; i < args->frames; ++i) {
        float* slot = plugin->ring.data() + static_cast<size_t>(plugin->next) * plugin->channels;
        for (uint32_t c = 0; c < plugin->channels; ++c) {
            const float in = silent ? 0.0f : args->input[i * plugin->channels + c];
            args->output[i * plugin->channels + c] = slot[c];
            slot[c] = in;
        }
        plugin->next = (plugin->next + 1) % plugin->delay;
    }
    return kDspOk;
}

}  // namespace

PLUGIN_EXPORT TestPluginProbe* test_plugin_probe() { return &g_probe; }

PLUGIN_EXPORT DspStatus pelwark_dsp_get_api(uint32_t requested_version, DspApiTable* table) {
    if (requested_version != PELWARK_DSP_ABI_VERSION || !table) return kDspInvalidArgument;
    table->query = Query;
    table->create = Create;
    table->destroy = Destroy;
    table->reset = Reset;
    table->get_latency = GetLatency;
    table->get_param_count = GetParamCount;
    table->get_param_info = GetParamInfo;
    table->set_param = SetParam;
#ifndef PLUGIN_BAD_TABLE
    table->get_param = GetParam;
#else
    (void)GetParam;
#endif
    table->process = Process;
    return kDspOk;
}
