/*
 * Ties the plug-in's records to the nrx_ engine library. BindCompatExports looks up all 16 exports
 * into a CompatExportTable and succeeds only when the nine required slots are filled, so the seven
 * optional setters may still be null and need a check before each call. IsValidDspConfig and
 * IsCompatFormat gate a configuration before MakeNrxConfig turns it into the engine's own record.
 * CompatSession's destructor hands its handle back through the table's destroy function.
 * CompatParameterInfo describes the two built-in parameters and uses CopyFixedString for their
 * names.
 */
#include "nrx_compat.h"

#include <cstring>

namespace pelwark::windows_apo {

namespace {

// Every call overwrites the slot with whatever FindLibraryExport returns, cast to the slot's exact
// function pointer type.
template <typename Function>
void BindExport(LibraryHandle library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(FindLibraryExport(library, name));
}

}  // namespace

// Value-initialised, so the union's unused bytes are zero; the size field lets the receiver check
// which record layout it got.
DspParamValue MakeParamValue(uint32_t id) {
    DspParamValue value{};
    value.size = sizeof(DspParamValue);
    value.id = id;
    return value;
}

CompatSession::~CompatSession() {
    // Destroys only when a handle exists and the table is bound with a destroy function, so a
    // session that never created an engine destroys nothing.
    if (handle && exports && exports->destroy) exports->destroy(handle);
    handle = nullptr;
}

bool BindCompatExports(LibraryHandle library, CompatExportTable& t) {
    BindExport(library, "nrx_get_version", t.get_version);
    BindExport(library, "nrx_query", t.query);
    BindExport(library, "nrx_create", t.create);
    BindExport(library, "nrx_destroy", t.destroy);
    BindExport(library, "nrx_reset", t.reset);
    BindExport(library, "nrx_set_gain_db", t.set_gain_db);
    BindExport(library, "nrx_set_bypass", t.set_bypass);
    BindExport(library, "nrx_set_output_trim_db", t.set_output_trim_db);
    BindExport(library, "nrx_set_mask_smoothing", t.set_mask_smoothing);
    BindExport(library, "nrx_set_limiter", t.set_limiter);
    BindExport(library, "nrx_set_stereo_link", t.set_stereo_link);
    BindExport(library, "nrx_eq_set_all", t.eq_set_all);
    BindExport(library, "nrx_eq_set_bypass", t.eq_set_bypass);
    BindExport(library, "nrx_eq_set_fade_ms", t.eq_set_fade_ms);
    BindExport(library, "nrx_get_latency", t.get_latency);
    BindExport(library, "nrx_process_interleaved", t.process_interleaved);
    // These are the nine required slots. The setters for trim, smoothing, limiter, stereo link and
    // equaliser may stay null.
    return t.get_version && t.query && t.create && t.destroy && t.reset && t.set_gain_db && t.set_bypass &&
           t.get_latency && t.process_interleaved;
}

// A larger size passes, so longer records are accepted, but the version must match exactly.
// max_frames must lie in 1..65536, so 0 or 65537 fails.
bool IsValidDspConfig(const DspConfig* config) {
    return config && config->size >= sizeof(DspConfig) && config->version == PELWARK_DSP_ABI_VERSION &&
           (config->role == kDspRoleRender || config->role == kDspRoleCapture) && config->max_frames >= 1 &&
           config->max_frames <= 65536;
}

// reserved0 must be zero, so a record with that field set is refused even at 44,100 Hz stereo
// float.
bool IsCompatFormat(const DspConfig* config) {
    return config && config->sample_format == kDspSampleFormatFloat32 && config->sample_rate == 44100 &&
           config->input_channels == 2 && config->output_channels == 2 && config->reserved0 == 0;
}

// The fields are positional, so they must follow nrx_config's declaration order.
nrx_config MakeNrxConfig(const DspConfig& config) {
    // Standard latency (256) always; the gain is overridden right after creation.
    return nrx_config{config.sample_rate, config.input_channels, 0, 30.0f};
}

DspStatus CompatParameterInfo(uint32_t index, DspParamInfo* info) {
    // Only indexes 0 and 1 exist, and the caller's record must be at least as large as this one.
    if (!info || info->size < sizeof(DspParamInfo) || index > 1) return kDspInvalidArgument;
    const uint32_t size = info->size;
    // The whole known record is zeroed and then the caller's size is put back, so a caller's
    // larger record keeps its own size.
    std::memset(info, 0, sizeof(DspParamInfo));
    info->size = size;
    info->flags = 1;
    const uint32_t id = index == 0 ? kDspParamBypass : kDspParamEnhanceStrength;
    info->id = id;
    info->default_value = MakeParamValue(id);
    info->min_value = MakeParamValue(id);
    info->max_value = MakeParamValue(id);
    if (index == 0) {
        info->type = kDspParamTypeBool;
        // The reported default for bypass is on (1), matching CompatSession's initial bypass =
        // true.
        info->default_value.value.u32 = 1;
        info->min_value.value.u32 = 0;
        info->max_value.value.u32 = 1;
        CopyFixedString(info->key, sizeof(info->key), "bypass");
        CopyFixedString(info->display_name, sizeof(info->display_name), "Bypass");
    } else {
        info->type = kDspParamTypeFloat;
        info->default_value.value.f32 = 0.0f;
        info->min_value.value.f32 = 0.0f;
        info->max_value.value.f32 = 1.0f;
        CopyFixedString(info->key, sizeof(info->key), "enhance_strength");
        CopyFixedString(info->display_name, sizeof(info->display_name), "Enhance strength");
    }
    return kDspOk;
}

void CopyFixedString(char* destination, size_t capacity, const char* text) {
    // Capacity 0 writes nothing. Otherwise the text is cut to capacity - 1 bytes, so "bypass" into
    // 4 bytes gives "byp" plus NUL, and a null text gives an empty string.
    if (!destination || capacity == 0) return;
    size_t length = text ? std::strlen(text) : 0;
    if (length > capacity - 1) length = capacity - 1;
    if (length) std::memcpy(destination, text, length);
    destination[length] = '\0';
}

}  // namespace pelwark::windows_apo
