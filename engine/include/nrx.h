/* nrx: footstep enhancement engine, public interface.
 * Stereo 44,100 Hz float audio in, enhanced audio out; one opaque handle per stream.
 * A handle is used by one thread at a time; separate handles share nothing. */
#ifndef NRX_H
#define NRX_H

#include <stddef.h>
#include <stdint.h>

/* NRX_BUILDING: compiling the engine itself. NRX_STATIC: linking the engine's objects
 * straight into a program (tests, benchmarks) instead of through the shared library. */
#if defined(_WIN32)
#  if defined(NRX_BUILDING)
#    define NRX_API __declspec(dllexport)
#  elif defined(NRX_STATIC)
#    define NRX_API
#  else
#    define NRX_API __declspec(dllimport)
#  endif
#else
#  define NRX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every engine function that can fail. */
typedef int32_t nrx_status;
enum {
    NRX_OK = 0,
    NRX_INVALID_ARGUMENT = 1,   /* null handle or pointer, value out of range, NaN, bad index */
    NRX_UNSUPPORTED_FORMAT = 2, /* sample rate other than 44100 or channel count other than 2 */
    NRX_MODEL_REJECTED = 3,     /* weights blob failed validation or its arena could not be allocated */
    NRX_OUT_OF_MEMORY = 4       /* engine state could not be allocated */
};

typedef struct nrx_config {
    uint32_t sample_rate; /* must be 44100 */
    uint32_t channels;    /* must be 2 */
    uint32_t low_latency; /* non-zero: latency 128 instead of 256 */
    float gain_db;        /* initial enhancement gain in dB (a power ratio inside the engine);
                           * any finite value: nrx_create stores one above 40 dB (the top that
                           * nrx_set_gain_db takes) as 40 dB and still returns NRX_OK, and refuses
                           * NaN and infinity with NRX_INVALID_ARGUMENT */
} nrx_config;

typedef struct nrx_info {
    uint32_t latency;     /* 128 or 256 frames */
    uint32_t state_bytes; /* always 50800 */
    uint32_t model_bytes; /* weight arena size, 1,851,424 */
    uint32_t reserved;    /* always 0 */
} nrx_info;

typedef enum EqBandType {
    EQ_BAND_OFF = 0,
    EQ_BAND_PEAKING = 1,
    EQ_BAND_LOW_SHELF = 2,
    EQ_BAND_HIGH_SHELF = 3,
    EQ_BAND_LOW_PASS = 4,
    EQ_BAND_HIGH_PASS = 5,
    EQ_BAND_BAND_PASS = 6, /* constant 0 dB peak gain */
    EQ_BAND_NOTCH = 7,
    EQ_BAND_ALL_PASS = 8
} EqBandType;

/* One EQ band; the same 16-byte layout in the engine, the control block and the API. */
typedef struct EqBand {
    uint32_t type; /* EqBandType */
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

/* Planar stereo: in[0]/out[0] left, in[1]/out[1] right. out may equal in. */
NRX_API nrx_status nrx_process(nrx_handle* h, const float* const in[2], float* const out[2],
                               uint32_t frames);
/* Interleaved stereo, left then right, frames pairs. out may equal in. */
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
} /* extern "C" */
#endif

#endif /* NRX_H */
