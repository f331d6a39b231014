#include "status_document.h"

#include "endpoint_binding_ids.h"
#include "json_writer.h"

namespace pelwark {

std::string AlgorithmVersionText = "unknown";

const char kServiceVersion[] = "1.2.0";

namespace {

constexpr int kStatusDigits = 7;
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// HRESULTs are kept as raw 32-bit words; the document prints them signed.
int32_t AsSigned(uint32_t word) { return static_cast<int32_t>(word); }

void WriteRender(JsonWriter& json, const RenderVolumeStatus& render) {
    json.BeginObject("render");
    json.Bool("available", render.available);
    json.Number("volume", render.volume, kStatusDigits);
    json.Bool("muted", render.muted);
    json.Signed("error_code", render.error_code);
    json.EndObject();
}

void WriteFootstep(JsonWriter& json, const EffectControl& control,
                   const AlgorithmSettings& settings) {
    json.BeginObject("footstep");
    json.Bool("bypass", control.bypass);
    json.Bool("bypass_all", control.bypass_all);
    json.Number("enhance_strength", control.enhance_strength, kStatusDigits);
    json.Number("output_trim_db", settings.output_trim_db, kStatusDigits);
    json.Number("mask_time_alpha", settings.mask_time_alpha, kStatusDigits);
    json.Signed("mask_frequency_smooth", settings.mask_frequency_smooth);
    json.Bool("limiter_enabled", settings.limiter_enabled);
    json.Number("limiter_ceiling_db", settings.limiter_ceiling_db, kStatusDigits);
    json.Signed("stereo_link", settings.stereo_link);
    json.EndObject();
}

void WriteFormat(JsonWriter& json, const char* prefix, const StreamFormat& format) {
    const std::string p(prefix);
    json.Unsigned(p + "sample_rate", format.sample_rate);
    json.Unsigned(p + "channels", format.channels);
    json.Unsigned(p + "valid_bits", format.valid_bits);
    json.Unsigned(p + "container_bytes", format.container_bytes);
    json.Unsigned(p + "format_type", format.format_type);
}

void WriteDiagnostics(JsonWriter& json, bool available, const ApoDiagnostics& d) {
    json.BeginObject("apo_diagnostics");
    json.Bool("available", available);
    json.Unsigned("initialize_attempt_count", d.initialize_attempt_count);
    json.Unsigned("initialize_runtime_count", d.initialize_runtime_count);
    json.Unsigned("initialize_discovery_count", d.initialize_discovery_count);
    json.Unsigned("initialize_count", d.initialize_count);
    json.Unsigned("lock_count", d.lock_count);
    json.Unsigned("initialize_data_size", d.initialize_data_size);
    json.Unsigned("initialize_declared_size", d.initialize_declared_size);
    json.Unsigned("initialize_structure", d.initialize_structure);
    json.Unsigned("initialize_processing_mode", d.initialize_processing_mode);
    json.Bool("initialize_for_discovery_only", d.initialize_for_discovery_only);
    json.Unsigned("initialize_stage", d.initialize_stage);
    json.Signed("initialize_hresult", AsSigned(d.initialize_hresult));
    json.Unsigned("format_negotiation_count", d.format_negotiation_count);
    json.Unsigned("input_format_negotiation_count", d.input_format_negotiation_count);
    json.Unsigned("output_format_negotiation_count", d.output_format_negotiation_count);
    json.Unsigned("get_effects_list_count", d.get_effects_list_count);
    json.Unsigned("get_controllable_effects_list_count", d.get_controllable_effects_list_count);
    json.Unsigned("get_latency_count", d.get_latency_count);
    json.Unsigned("get_input_channel_count_count", d.get_input_channel_count_count);
    json.Unsigned("last_effect_count", d.last_effect_count);
    json.Unsigned("last_controllable_effect_count", d.last_controllable_effect_count);
    json.Bool("last_latency_nonzero", d.last_latency_nonzero);
    json.Unsigned("last_input_channel_count", d.last_input_channel_count);
    json.Bool("get_effects_list_succeeded", d.get_effects_list_succeeded);
    json.Bool("get_controllable_effects_list_succeeded", d.get_controllable_effects_list_succeeded);
    json.Bool("get_latency_succeeded", d.get_latency_succeeded);
    json.Bool("get_input_channel_count_succeeded", d.get_input_channel_count_succeeded);
    json.Unsigned("lock_attempt_count", d.lock_attempt_count);
    json.Unsigned("lock_stage", d.lock_stage);
    json.Signed("lock_hresult", AsSigned(d.lock_hresult));
    WriteFormat(json, "lock_input_", d.lock_input_format);
    WriteFormat(json, "lock_output_", d.lock_output_format);
    json.Unsigned("sample_rate", d.sample_rate);
    json.Unsigned("channels", d.channels);
    json.Bool("algorithm_requested", d.algorithm_requested);
    json.Unsigned("pipeline_mode", d.pipeline_mode);
    json.Signed("last_algorithm_error", AsSigned(d.last_algorithm_error));
    json.Bool("applied_valid", d.applied_valid);
    json.Bool("applied_bypass", d.applied_bypass);
    json.Bool("applied_bypass_all", d.applied_bypass_all);
    json.Number("applied_strength", d.applied_strength, kStatusDigits);
    json.Bool("processing_gain_valid", d.processing_gain_valid);
    json.Number("processing_gain_db", d.processing_gain_db, kStatusDigits);
    json.Unsigned("processing_block_count", d.processing_block_count);
    json.Unsigned("initialized_mode_mask", d.initialized_mode_mask);
    json.Unsigned("locked_mode_mask", d.locked_mode_mask);
    json.Unsigned("processed_mode_mask", d.processed_mode_mask);
    json.Unsigned("total_processed_blocks", d.total_processed_blocks);
    json.Bool("capture_reported", d.capture_reported);
    json.Unsigned("capture_state", d.capture_state);
    json.Unsigned("capture_seconds", d.capture_seconds);
    json.Signed("capture_detail_code", AsSigned(d.capture_detail_code));
    json.EndObject();
}

void WriteApoHost(JsonWriter& json, const ApoHostStatus& host) {
    json.BeginObject("apo_host");
    json.Bool("elevated", host.elevated);
    json.Bool("clsid_registered", host.clsid_registered);
    json.Bool("protected_audio_dg_disabled", host.protected_audio_dg_disabled);
    json.Bool("apo_dll_present", host.apo_dll_present);
    json.Bool("algorithm_present", host.algorithm_present);
    json.String("apo_dll_path", host.apo_dll_path);
    json.String("render_clsid", RenderApoClsidString());
    json.Bool("engine_library_present", host.engine_library_present);
    json.Bool("weights_file_present", host.weights_file_present);
    json.EndObject();
}

void WriteAudioEngine(JsonWriter& json, const AudioEngineStatus& engine) {
    json.BeginObject("audio_engine");
    json.Bool("running", engine.running);
    json.Unsigned("process_id", engine.process_id);
    json.Bool("apo_loaded", engine.apo_loaded);
    json.Bool("algorithm_loaded", engine.algorithm_loaded);
    json.String("apo_module_path", engine.apo_module_path);
    json.Signed("error_code", engine.error_code);
    json.EndObject();
}

void WriteBinding(JsonWriter& json, std::string_view endpoint_id, const EndpointBindResult& binding,
                  int32_t error_code) {
    json.BeginObject("apo_binding");
    json.String("endpoint_id", endpoint_id);
    json.Bool("bound", binding.bound);
    json.Bool("fx_key_present", binding.fx_key_present);
    json.Signed("error_code", error_code);
    json.StringArray("chain", binding.chain);
    json.EndObject();
}

}  // namespace

std::string BuildStatusJson(ControlBlockView bridge, const RenderVolumeStatus& render,
                            std::string_view render_endpoint_id, ServicePlatform& platform) {
    AlgorithmSettings settings;
    EffectControl control;
    ApoDiagnostics diagnostics;
    ReadAlgorithmSettings(bridge, settings);
    const bool bridge_available = ReadEffectControl(bridge, control);
    const bool diagnostics_available = ReadDiagnostics(bridge, diagnostics);

    std::string out;
    out.reserve(4096);
    JsonWriter json(out);
    json.BeginObject();
    WriteRender(json, render);
    WriteFootstep(json, control, settings);
    json.BeginObject("versions");
    json.String("app", kServiceVersion);
    json.String("algorithm", AlgorithmVersionText);
    json.EndObject();
    json.String("control_bridge", "shared_memory_v" + std::to_string(kControlLayoutVersion));
    json.Bool("control_bridge_available", bridge_available);
    WriteDiagnostics(json, diagnostics_available, diagnostics);
    WriteApoHost(json, platform.GetApoHostStatus());
    WriteAudioEngine(json, platform.GetAudioEngineStatus());

    EndpointBindResult binding;
    int32_t binding_error = kInvalidArgument;
    if (!render_endpoint_id.empty()) {
        binding_error = platform.GetEndpointBindingStatus(render_endpoint_id, binding);
    }
    WriteBinding(json, render_endpoint_id, binding, binding_error);
    json.EndObject();
    return out;
}

}  // namespace pelwark
