// Records and function table of the algorithm plug-in interface (ABI v1).
// They cross a library boundary: fixed little-endian layout, natural alignment, every record
// starts with its size in bytes. A plug-in may be built from this header alone.
#ifndef PELWARK_APO_DSP_ABI_H
#define PELWARK_APO_DSP_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELWARK_DSP_ABI_VERSION 0x00010000u
#define PELWARK_DSP_ENTRY_POINT_NAME "pelwark_dsp_get_api"

// Status codes of the effect library and of a plug-in's table functions.
typedef uint32_t DspStatus;

#ifdef __cplusplus
#define PELWARK_DSP_CONSTANT(name, value) constexpr uint32_t name = value;
#else
#define PELWARK_DSP_CONSTANT(name, value) enum { name = value };
#endif

PELWARK_DSP_CONSTANT(kDspOk, 0)
PELWARK_DSP_CONSTANT(kDspInvalidArgument, 1)
PELWARK_DSP_CONSTANT(kDspUnsupportedFormat, 3)
PELWARK_DSP_CONSTANT(kDspRejected, 4)
PELWARK_DSP_CONSTANT(kDspOutOfMemory, 5)
PELWARK_DSP_CONSTANT(kDspNotReady, 6)      // not loaded, no instance, not configured
PELWARK_DSP_CONSTANT(kDspNotSupported, 7)  // not supported by this backend, unknown parameter
PELWARK_DSP_CONSTANT(kDspFailed, 8)

PELWARK_DSP_CONSTANT(kDspRoleRender, 1)
PELWARK_DSP_CONSTANT(kDspRoleCapture, 2)
PELWARK_DSP_CONSTANT(kDspSampleFormatFloat32, 1)
PELWARK_DSP_CONSTANT(kDspFlagSilentInput, 1u << 0)  // read no input, use zeros
PELWARK_DSP_CONSTANT(kDspFlagResetFirst, 1u << 1)   // reset the processing state first
PELWARK_DSP_CONSTANT(kDspParamBypass, 1)
PELWARK_DSP_CONSTANT(kDspParamEnhanceStrength, 2)
PELWARK_DSP_CONSTANT(kDspParamTypeBool, 1)
PELWARK_DSP_CONSTANT(kDspParamTypeFloat, 2)

#undef PELWARK_DSP_CONSTANT

typedef void* DspHandle;

typedef struct DspConfig {
    uint32_t size;  // 64
    uint32_t version;
    uint32_t role;
    uint32_t sample_format;
    uint32_t sample_rate;
    uint32_t input_channels;
    uint32_t output_channels;
    uint32_t reserved0;
    uint32_t max_frames;
    uint32_t latency_hint;
    uint8_t reserved[24];
} DspConfig;

typedef struct DspInfo {
    uint32_t size;  // at least 192, set by the caller
    uint32_t version;
    uint32_t role_mask;  // bit 1 render, bit 2 capture
    uint32_t latency;
    uint32_t state_bytes;
    uint32_t model_bytes;
    uint32_t param_count;
    uint32_t reserved0;
    char id[64];
    char name[64];
    uint8_t reserved[32];
} DspInfo;

typedef struct DspParamValue {
    uint32_t size;  // 24
    uint32_t id;
    union {
        uint32_t u32;
        float f32;
    } value;
    uint8_t reserved[12];
} DspParamValue;

typedef struct DspParamInfo {
    uint32_t size;  // at least 248, set by the caller
    uint32_t id;
    uint32_t type;
    uint32_t flags;
    DspParamValue default_value;
    DspParamValue min_value;
    DspParamValue max_value;
    char key[64];
    char display_name[64];
    uint8_t reserved[32];
} DspParamInfo;

typedef struct DspProcessArgs {
    uint32_t size;   // 88
    uint32_t flags;  // kDspFlagSilentInput, kDspFlagResetFirst
    const float* input;
    uint64_t reserved0;
    float* output;
    uint32_t frames;
    uint32_t reserved1;
    uint64_t position;  // first frame of the block, at the instance's rate
    uint8_t reserved[40];
} DspProcessArgs;

typedef DspStatus (*DspQueryFn)(const DspConfig* config, DspInfo* info);
typedef DspStatus (*DspCreateFn)(const DspConfig* config, const void* data, size_t size,
                                 DspHandle* out);
typedef void (*DspDestroyFn)(DspHandle handle);
typedef DspStatus (*DspResetFn)(DspHandle handle, uint32_t flags);
typedef uint32_t (*DspGetLatencyFn)(DspHandle handle);
typedef uint32_t (*DspGetParamCountFn)(DspHandle handle);
typedef DspStatus (*DspGetParamInfoFn)(DspHandle handle, uint32_t index, DspParamInfo* info);
typedef DspStatus (*DspSetParamFn)(DspHandle handle, uint32_t id, const DspParamValue* value);
typedef DspStatus (*DspGetParamFn)(DspHandle handle, uint32_t id, DspParamValue* value);
typedef DspStatus (*DspProcessFn)(DspHandle handle, const DspProcessArgs* args);

typedef struct DspApiTable {
    uint32_t size;  // 88
    uint32_t version;
    DspQueryFn query;
    DspCreateFn create;
    DspDestroyFn destroy;
    DspResetFn reset;
    DspGetLatencyFn get_latency;
    DspGetParamCountFn get_param_count;
    DspGetParamInfoFn get_param_info;
    DspSetParamFn set_param;
    DspGetParamFn get_param;
    DspProcessFn process;
} DspApiTable;

// The plug-in entry point, exported by name as PELWARK_DSP_ENTRY_POINT_NAME.
typedef DspStatus (*DspGetApiFn)(uint32_t requested_version, DspApiTable* table);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(DspConfig) == 64, "DspConfig layout");
static_assert(offsetof(DspConfig, max_frames) == 32, "DspConfig layout");
static_assert(sizeof(DspInfo) == 192, "DspInfo layout");
static_assert(offsetof(DspInfo, id) == 32 && offsetof(DspInfo, name) == 96, "DspInfo layout");
static_assert(sizeof(DspParamValue) == 24, "DspParamValue layout");
static_assert(offsetof(DspParamValue, value) == 8, "DspParamValue layout");
static_assert(sizeof(DspParamInfo) == 248, "DspParamInfo layout");
static_assert(offsetof(DspParamInfo, default_value) == 16 && offsetof(DspParamInfo, min_value) == 40 &&
                  offsetof(DspParamInfo, max_value) == 64 && offsetof(DspParamInfo, key) == 88 &&
                  offsetof(DspParamInfo, display_name) == 152,
              "DspParamInfo layout");
static_assert(sizeof(DspProcessArgs) == 88, "DspProcessArgs layout");
static_assert(offsetof(DspProcessArgs, output) == 24 && offsetof(DspProcessArgs, frames) == 32 &&
                  offsetof(DspProcessArgs, position) == 40,
              "DspProcessArgs layout");
static_assert(sizeof(DspApiTable) == 88, "DspApiTable layout");
static_assert(offsetof(DspApiTable, query) == 8 && offsetof(DspApiTable, process) == 80,
              "DspApiTable layout");
#endif

#endif  // PELWARK_APO_DSP_ABI_H
