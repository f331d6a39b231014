// nrx: footstep enhancement engine, public interface.
// Stereo 44,100 Hz float audio in, enhanced audio out; one opaque handle per stream.
#ifndef NRX_H
#define NRX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(NRX_BUILDING)
#    define NRX_API __declspec(dllexport)
#  else
#    define NRX_API __declspec(dllimport)
#  endif
#else
#  define NRX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t nrx_status;
enum {
    NRX_OK = 0,
    NRX_INVALID_ARGUMENT = 1,
    NRX_UNSUPPORTED_FORMAT = 2,
    NRX_MODEL_REJECTED = 3,
    NRX_OUT_OF_MEMORY = 4
};

typedef struct nrx_config {
    uint32_t sample_rate;  // must be 44100
    uint32_t channels;     // must be 2
    uint32_t low_latency;  // non-zero: latency 128 instead of 256
    float gain_db;         // initial enhancement gain in dB
} nrx_config;

typedef struct nrx_info {
    uint32_t latency;
    uint32_t state_bytes;
    uint32_t model_bytes;
    uint32_t reserved;
} nrx_info;

typedef enum EqBandType {
    EQ_BAND_OFF = 0,
    EQ_BAND_PEAKING = 1,
    EQ_BAND_LOW_SHELF = 2,
    EQ_BAND_HIGH_SHELF = 3,
    EQ_BAND_LOW_PASS = 4,
    EQ_BAND_HIGH_PASS = 5,
    EQ_BAND_BAND_PASS = 6,
    EQ_BAND_NOTCH = 7,
    EQ_BAND_ALL_PASS = 8
} EqBandType;

// One EQ band; the same 16-byte layout in the engine, the control block and the API.
typedef struct EqBand {
    uint32_t type;  // EqBandType
    float freq_hz;
    float gain_db;
    float q;
} EqBand;

#define NRX_EQ_BANDS 15

typedef struct nrx_handle nrx_handle;

NRX_API nrx_status nrx_create(const nrx_config* config, const void* blob, size_t blob_bytes,
                              nrx_handle** out);
NRX_API void nrx_destroy(nrx_handle* h);
NRX_API nrx_status nrx_query(const nrx_config* config, nrx_info* info);
NRX_API void nrx_get_version(int* major, int* minor, int* patch);
NRX_API uint32_t nrx_get_latency(nrx_handle* h);
NRX_API nrx_status nrx_process(nrx_handle* h, const float* const in[2], float* const out[2],
                               uint32_t frames);
NRX_API nrx_status nrx_process_interleaved(nrx_handle* h, const float* in, float* out,
                                           uint32_t frames);
NRX_API nrx_status nrx_reset(nrx_handle* h);
NRX_API nrx_status nrx_set_bypass(nrx_handle* h, int bypass);
NRX_API nrx_status nrx_set_gain_db(nrx_handle* h, float gain_db);
NRX_API nrx_status nrx_set_output_trim_db(nrx_handle* h, float trim_db);
NRX_API nrx_status nrx_set_limiter(nrx_handle* h, int enabled, float threshold_db);
NRX_API nrx_status nrx_set_mask_smoothing(nrx_handle* h, float alpha, int frequency_smoothing);
NRX_API nrx_status nrx_set_stereo_link(nrx_handle* h, uint32_t mode);

NRX_API nrx_status nrx_eq_get_all(nrx_handle* h, EqBand out[NRX_EQ_BANDS]);
NRX_API nrx_status nrx_eq_get_band(nrx_handle* h, uint32_t index, EqBand* out);
NRX_API int nrx_eq_get_bypass(nrx_handle* h);
NRX_API float nrx_eq_get_fade_ms(nrx_handle* h);
NRX_API nrx_status nrx_eq_set_all(nrx_handle* h, const EqBand bands[NRX_EQ_BANDS]);
NRX_API nrx_status nrx_eq_set_band(nrx_handle* h, uint32_t index, const EqBand* band);
NRX_API nrx_status nrx_eq_set_bypass(nrx_handle* h, int bypass);
NRX_API nrx_status nrx_eq_set_fade_ms(nrx_handle* h, float ms);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // NRX_H
