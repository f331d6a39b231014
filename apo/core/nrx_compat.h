// The engine compatibility backend: the nrx_ exports bound by name and the translation between
// the plug-in records and the engine's own.
#ifndef PELWARK_APO_NRX_COMPAT_H
#define PELWARK_APO_NRX_COMPAT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp_abi.h"
#include "dynamic_library.h"
#include "nrx.h"

namespace pelwark::windows_apo {

// The 16 engine functions in binding order. The required ones are never null once bound.
struct CompatExportTable {
    decltype(&nrx_get_version) get_version = nullptr;                // required
    decltype(&nrx_query) query = nullptr;                            // required
    decltype(&nrx_create) create = nullptr;                          // required
    decltype(&nrx_destroy) destroy = nullptr;                        // required
    decltype(&nrx_reset) reset = nullptr;                            // required
    decltype(&nrx_set_gain_db) set_gain_db = nullptr;                // required
    decltype(&nrx_set_bypass) set_bypass = nullptr;                  // required
    decltype(&nrx_set_output_trim_db) set_output_trim_db = nullptr;  // optional
    decltype(&nrx_set_mask_smoothing) set_mask_smoothing = nullptr;  // optional
    decltype(&nrx_set_limiter) set_limiter = nullptr;                // optional
    decltype(&nrx_set_stereo_link) set_stereo_link = nullptr;        // optional
    decltype(&nrx_eq_set_all) eq_set_all = nullptr;                  // optional
    decltype(&nrx_eq_set_bypass) eq_set_bypass = nullptr;            // optional
    decltype(&nrx_eq_set_fade_ms) eq_set_fade_ms = nullptr;          // optional
    decltype(&nrx_get_latency) get_latency = nullptr;                // required
    decltype(&nrx_process_interleaved) process_interleaved = nullptr;  // required
};

// Looks the 16 names up in slot order; true when every required export is present.
bool BindCompatExports(LibraryHandle library, CompatExportTable& table);

// One compatibility instance; owns the engine handle.
struct CompatSession {
    CompatSession() = default;
    ~CompatSession();
    CompatSession(const CompatSession&) = delete;
    CompatSession& operator=(const CompatSession&) = delete;

    const CompatExportTable* exports = nullptr;
    nrx_handle* handle = nullptr;
    std::vector<float> scratch;  // channels x max_frames zeros: the silent input
    uint32_t channels = 0;
    uint32_t max_frames = 0;
    bool bypass = true;
    float strength = 0.0f;
};

inline DspStatus MapNrxStatus(nrx_status status) {
    switch (status) {
        case 0: return kDspOk;
        case 1: return kDspInvalidArgument;
        case 2: return kDspUnsupportedFormat;
        case 3: return kDspRejected;
        case 4: return kDspOutOfMemory;
        case 5: return kDspNotReady;
        default: return kDspFailed;
    }
}

// A parameter value record of this id, value 0.
DspParamValue MakeParamValue(uint32_t id);
bool IsValidDspConfig(const DspConfig* config);
// 44,100 Hz stereo float, the only stream the engine runs.
bool IsCompatFormat(const DspConfig* config);
nrx_config MakeNrxConfig(const DspConfig& config);
// The two built-in parameters: 0 bypass, 1 enhance strength.
DspStatus CompatParameterInfo(uint32_t index, DspParamInfo* info);
// Copies at most capacity - 1 bytes and a terminating NUL.
void CopyFixedString(char* destination, size_t capacity, const char* text);

}  // namespace pelwark::windows_apo

#endif
