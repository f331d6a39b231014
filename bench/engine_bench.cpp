// engine_bench: the engine's speed on this machine, against the references measured in the same
// run: the hop budget, the time to read the weight arena once, OpenBLAS sgemv and FFTW (complex
// transform, and the real transform pair against r2c + c2r).
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "allocation_counter.h"
#include "engine_state.h"
#include "fft.h"
#include "kernels.h"
#include "network.h"
#include "nrx.h"
#include "weights_blob_writer.h"

#ifdef BENCH_HAVE_OPENBLAS
#include <cblas.h>
#endif
#ifdef BENCH_HAVE_FFTW
#include <fftw3.h>
#endif

#if defined(_WIN32)
long nrx_test::allocations_so_far() { return 0; }
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kHopBudgetUs = 128.0 / 44100.0 * 1e6;  // 2902.5 us
volatile float g_sink;                                  // keeps measured results alive

// Deterministic values in [-amplitude, amplitude).
std::vector<float> random_values(size_t n, float amplitude, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Nanoseconds per call of each function, measured in turns (so a busy machine weighs on all
// of them alike) and taken as the best of the repetitions: the cost of the code itself.
std::vector<double> ns_per_call(const std::vector<std::function<void()>>& functions, int calls,
                                int repetitions = 15) {
    std::vector<double> best(functions.size(), 1e300);
    for (const auto& f : functions)
        for (int i = 0; i < calls; ++i) f();
    for (int r = 0; r < repetitions; ++r) {
        for (size_t k = 0; k < functions.size(); ++k) {
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i) functions[k]();
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
            best[k] = std::min(best[k], ns);
        }
    }
    return best;
}

// Weights with small random values, so every gate and candidate does real work.
std::vector<uint8_t> bench_weights() {
    nrx_tools::WeightsBlobWriter w;
    for (uint32_t i = 0; i < nrx::kTensorCount; ++i) w.tensor(i) = random_values(w.tensor(i).size(), 0.05f, 1000 + i);
    return w.bytes();
}

struct EngineOwner {
    nrx_handle* h = nullptr;
    ~EngineOwner() { nrx_destroy(h); }
};

bool create_engine(EngineOwner& e, const std::vector<uint8_t>& blob, uint32_t link_mode, bool eq) {
    const nrx_config config = {44100, 2, 0, 12.0f};
    if (nrx_create(&config, blob.data(), blob.size(), &e.h) != NRX_OK) return false;
    nrx_set_stereo_link(e.h, link_mode);
    if (eq) {
        EqBand bands[NRX_EQ_BANDS];
        for (int i = 0; i < NRX_EQ_BANDS; ++i)
            bands[i] = {EQ_BAND_PEAKING, static_cast<float>(40.0 * std::pow(400.0, i / 14.0)), i % 2 ? 3.0f : -3.0f, 1.0f};
        nrx_eq_set_all(e.h, bands);
        nrx_eq_set_bypass(e.h, 0);
    }
    return true;
}

#if defined(_WIN32)
constexpr bool kCountsAllocations = false;  // MinGW's static runtime keeps its own operator new
#else
constexpr bool kCountsAllocations = true;
#endif

void real_time_factors(const std::vector<uint8_t>& blob) {
    const double seconds = 20.0;
    const std::vector<float> audio = random_values(static_cast<size_t>(2 * 44100 * seconds), 0.3f, 7);
    std::vector<float> out(audio.size());
    const uint32_t frames = static_cast<uint32_t>(audio.size() / 2);
    std::printf("\nReal-time factor (audio seconds per wall second, one thread, %.0f s of audio per case)\n", seconds);
    std::printf("  link  block  EQ          RTF      target\n");
    long allocations = 0;
    for (uint32_t link : {1u, 2u}) {
        for (uint32_t block : {441u, 480u}) {
            for (bool eq : {false, true}) {
                EngineOwner e;
                if (!create_engine(e, blob, link, eq)) return;
                nrx_process_interleaved(e.h, audio.data(), out.data(), 44100);  // warm-up, fades over
                const long allocations_before = nrx_test::allocations_so_far();
                const auto start = Clock::now();
                for (uint32_t done = 0; done < frames; done += block) {
                    const uint32_t n = std::min(block, frames - done);
                    nrx_process_interleaved(e.h, &audio[2 * size_t{done}], &out[2 * size_t{done}], n);
                }
                const double wall = std::chrono::duration<double>(Clock::now() - start).count();
                allocations += nrx_test::allocations_so_far() - allocations_before;
                const char* target = block == 480 && eq ? (link == 1 ? ">= 100x" : ">= 80x") : "";
                std::printf("  %-4u  %-5u  %-9s %7.1fx   %s\n", link, block, eq ? "15 bands" : "off", seconds / wall,
                            target);
            }
        }
    }
    if (kCountsAllocations) {
        std::printf("  allocations while processing: %ld (target 0)\n", allocations);
    } else {
        std::printf("  allocations while processing: not counted in this build (engine_test checks them)\n");
    }
}

void hop_times(const std::vector<uint8_t>& blob) {
    std::printf("\nTime per hop (128-frame calls, EQ with 15 bands), against the %.1f us hop budget\n", kHopBudgetUs);
    const std::vector<float> audio = random_values(2 * 128 * 3500, 0.3f, 11);
    std::vector<float> out(256);
    for (uint32_t link : {1u, 2u}) {
        EngineOwner e;
        if (!create_engine(e, blob, link, true)) return;
        std::vector<double> us;
        for (size_t hop = 0; hop < 3500; ++hop) {
            const auto start = Clock::now();
            nrx_process_interleaved(e.h, &audio[256 * hop], out.data(), 128);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        us.erase(us.begin(), us.begin() + 100);  // warm-up and the EQ fade
        std::sort(us.begin(), us.end());
        const double median = us[us.size() / 2], p99 = us[us.size() * 99 / 100], max = us.back();
        std::printf("  link %u: median %6.1f us, p99 %6.1f us, max %6.1f us (max = %.1f %% of the budget)\n", link,
                    median, p99, max, 100.0 * max / kHopBudgetUs);
    }
}

// Sum of every float of the arena with independent vector accumulators: the least time any
// pass over the weights can take.
float read_arena(const float* arena, size_t floats) {
    __m128 acc[8];
    for (__m128& a : acc) a = _mm_setzero_ps();
    for (size_t i = 0; i + 32 <= floats; i += 32)
        for (int k = 0; k < 8; ++k) acc[k] = _mm_add_ps(acc[k], _mm_load_ps(arena + i + 4 * k));
    for (int k = 1; k < 8; ++k) acc[0] = _mm_add_ps(acc[0], acc[k]);
    return _mm_cvtss_f32(acc[0]);
}

void network_against_memory_floor(const nrx::Model& model, const nrx::Kernels& kernels) {
    const size_t floats = model.arena_bytes / sizeof(float);
    nrx::RecurrentStates states = {};
    nrx::NetworkScratch scratch;
    const std::vector<float> in = random_values(2 * nrx::kPaddedBins, 1.0f, 3);
    float mask1[nrx::kPaddedBins], mask2[nrx::kPaddedBins];
    const std::vector<double> ns = ns_per_call(
        {[&] { g_sink = read_arena(model.arena, floats); },
         [&] { nrx::network_forward(model, kernels, in.data(), nullptr, states, scratch, mask1, nullptr); },
         [&] {
             nrx::network_forward(model, kernels, in.data(), in.data() + nrx::kPaddedBins, states, scratch, mask1, mask2);
         }},
        100);
    const double floor_ns = ns[0], one_ns = ns[1], two_ns = ns[2];
    g_sink = mask1[0] + mask2[0];
    std::printf("\nNetwork time per hop against the memory floor (reading the %.2f MB arena once: %.1f us, %.1f GB/s;\n"
                "best of 15 runs taken in turns)\n",
                model.arena_bytes / 1e6, floor_ns / 1e3, model.arena_bytes / floor_ns);
    std::printf("  one stream  (link 1):    %6.1f us = %.2fx the floor   (target <= 1.5x)\n", one_ns / 1e3, one_ns / floor_ns);
    std::printf("  two streams (links 0,2): %6.1f us = %.2fx the floor   (target <= 1.5x)\n", two_ns / 1e3, two_ns / floor_ns);
}

struct Shape {
    const char* layer;
    uint32_t rows, columns;
};
constexpr Shape kShapes[] = {{"gru1.W_ih", 384, 129}, {"gru W_hh, W_ih", 384, 128}, {"fc", 128, 128}, {"out", 129, 128}};

#ifdef BENCH_HAVE_OPENBLAS
// Every matrix-vector product of one hop, over the real arena (each weight read from memory).
void network_products(const nrx::Model& m, const nrx::GemvFn gemv, const float* x1, const float* x2, float* y1,
                      float* y2) {
    for (const nrx::GruLayer& g : m.gru) {
        gemv(g.W_ih, 384, g.input_size, x1, x2, g.b_ih, y1, y2);
        gemv(g.W_hh, 384, 128, x1, x2, g.b_hh, y1, y2);
    }
    for (const nrx::DenseLayer& d : m.fc) gemv(d.W, d.rows, d.columns, x1, x2, d.b, y1, y2);
    gemv(m.out.W, m.out.rows, m.out.columns, x1, x2, m.out.b, y1, y2);
}

void sgemv(const float* W, uint32_t rows, uint32_t columns, const float* x1, const float* x2, const float* bias,
           float* y1, float* y2) {
    // y = W x + b as BLAS computes it: copy b into y, then y = 1 W x + 1 y.
    std::copy(bias, bias + rows, y1);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, rows, columns, 1.0f, W, columns, x1, 1, 1.0f, y1, 1);
    if (x2) {
        std::copy(bias, bias + rows, y2);
        cblas_sgemv(CblasRowMajor, CblasNoTrans, rows, columns, 1.0f, W, columns, x2, 1, 1.0f, y2, 1);
    }
}
#endif

void gemv_against_openblas(const nrx::Model& model, const nrx::Kernels& kernels) {
    std::printf("\nMatrix-vector products, ours (%s) against OpenBLAS cblas_sgemv, y = W x + b, one thread,\n"
                "best of 15 runs taken in turns\n",
                kernels.name);
#ifdef BENCH_HAVE_OPENBLAS
    openblas_set_num_threads(1);
    std::printf("  shape                        streams   ours ns   sgemv ns   sgemv/ours (target >= 1)\n");
    const std::vector<float> x = random_values(2 * 136, 1.0f, 5);
    std::vector<float> y(2 * 400);
    for (const Shape& s : kShapes) {
        const std::vector<float> W = random_values(size_t{s.rows} * s.columns, 0.1f, s.rows + s.columns);
        const std::vector<float> b = random_values(s.rows, 0.1f, 9);
        for (int streams : {1, 2}) {
            const float* x2 = streams == 2 ? x.data() + 136 : nullptr;
            const std::vector<double> ns = ns_per_call(
                {[&] { kernels.gemv(W.data(), s.rows, s.columns, x.data(), x2, b.data(), y.data(), y.data() + 400); },
                 [&] { sgemv(W.data(), s.rows, s.columns, x.data(), x2, b.data(), y.data(), y.data() + 400); }},
                1000);
            const double ours = ns[0], blas = ns[1];
            std::printf("  %-15s %3ux%-3u         %d   %7.0f   %8.0f   %6.2f\n", s.layer, s.rows, s.columns, streams, ours,
                        blas, blas / ours);
        }
    }
    for (int streams : {1, 2}) {
        const float* x2 = streams == 2 ? x.data() + 136 : nullptr;
        const std::vector<double> ns =
            ns_per_call({[&] { network_products(model, kernels.gemv, x.data(), x2, y.data(), y.data() + 400); },
                         [&] { network_products(model, sgemv, x.data(), x2, y.data(), y.data() + 400); }},
                        100);
        const double ours = ns[0], blas = ns[1];
        std::printf("  all 15 products of a hop (arena)  %d   %7.0f   %8.0f   %6.2f\n", streams, ours, blas, blas / ours);
    }
#else
    (void)model;
    std::printf("  OpenBLAS is not part of this build\n");
#endif
}

void fft_against_fftw(const nrx::FftTables& tables, const nrx::Kernels& kernels) {
    // Every call transforms the previous result in place. Neither transform's time depends on
    // the values, so they run on zeros, which stay zeros (other data would grow to infinity).
    float re[256] = {}, im[256] = {};
    std::vector<std::function<void()>> transforms = {[&] { kernels.fft256(tables, re, im); }};
    std::printf("\n256-point complex FFT, ours (%s, split arrays) against FFTW single precision (FFTW_MEASURE)\n",
                kernels.name);
#ifdef BENCH_HAVE_FFTW
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 256));
    auto* ri = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    auto* ii = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    fftwf_plan interleaved = fftwf_plan_dft_1d(256, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fftw_iodim dim = {256, 1, 1};
    fftwf_plan split = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ri, ii, FFTW_MEASURE);
    for (int i = 0; i < 256; ++i) data[i][0] = data[i][1] = ri[i] = ii[i] = 0.0f;
    transforms.push_back([&] { fftwf_execute(interleaved); });
    transforms.push_back([&] { fftwf_execute(split); });
    const std::vector<double> ns = ns_per_call(transforms, 20000);
    g_sink = re[3];
    const double best = std::min(ns[1], ns[2]);
    std::printf("  ours:                 %6.0f ns\n", ns[0]);
    std::printf("  FFTW, interleaved:    %6.0f ns\n  FFTW, split arrays:   %6.0f ns\n", ns[1], ns[2]);
    std::printf("  ours / best FFTW:     %6.2f   (target <= 1.5)\n", ns[0] / best);
    fftwf_destroy_plan(interleaved);
    fftwf_destroy_plan(split);
    fftwf_free(data);
    fftwf_free(ri);
    fftwf_free(ii);
#else
    std::printf("  ours:                 %6.0f ns\n", ns_per_call(transforms, 20000)[0]);
    g_sink = re[3];
    std::printf("  FFTW is not part of this build\n");
#endif
}

// The transform pair of one channel's hop as the frame path runs it (the real frame's forward
// transform, then the inverse of its modified spectrum) against FFTW's r2c and c2r plans.
void real_transform_pair_against_fftw(const nrx::FftTables& tables, const nrx::Kernels& kernels) {
    // Zeros stay zeros through both directions; neither side's time depends on the values.
    float frame[256] = {}, re[256] = {}, im[256] = {};
    std::vector<std::function<void()>> transforms = {
        [&] {
            kernels.real_fft256(tables, frame, re, im);
            kernels.real_inverse_fft256(tables, re, im, frame);
        },
        [&] { kernels.real_fft256(tables, frame, re, im); },
        [&] { kernels.real_inverse_fft256(tables, re, im, frame); },
        [&] {
            kernels.fft256(tables, re, im);
            kernels.fft256(tables, re, im);
        }};
    std::printf("\n256-point real transform pair (forward + inverse, one channel of a hop), ours (%s) against\n"
                "FFTW single precision r2c + c2r (FFTW_MEASURE), best of 15 runs taken in turns\n",
                kernels.name);
#ifdef BENCH_HAVE_FFTW
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    auto* out = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 129));
    fftwf_plan r2c = fftwf_plan_dft_r2c_1d(256, in, spectrum, FFTW_MEASURE);
    fftwf_plan c2r = fftwf_plan_dft_c2r_1d(256, spectrum, out, FFTW_MEASURE);
    for (int i = 0; i < 256; ++i) in[i] = out[i] = 0.0f;
    for (int k = 0; k < 129; ++k) spectrum[k][0] = spectrum[k][1] = 0.0f;
    transforms.push_back([&] {
        fftwf_execute(r2c);
        fftwf_execute(c2r);
    });
    transforms.push_back([&] { fftwf_execute(r2c); });
    transforms.push_back([&] { fftwf_execute(c2r); });
    const std::vector<double> ns = ns_per_call(transforms, 20000);
    g_sink = frame[3] + out[3];
    std::printf("  forward:  ours %5.0f ns, FFTW r2c %5.0f ns, ours / FFTW %5.2f\n", ns[1], ns[5], ns[1] / ns[5]);
    std::printf("  inverse:  ours %5.0f ns, FFTW c2r %5.0f ns, ours / FFTW %5.2f\n", ns[2], ns[6], ns[2] / ns[6]);
    std::printf("  pair:     ours %5.0f ns, FFTW pair %4.0f ns, ours / FFTW %5.2f   (target <= 1)\n", ns[0], ns[4],
                ns[0] / ns[4]);
    std::printf("  (two full 256-point complex transforms instead: %.0f ns = %.2fx the FFTW pair)\n", ns[3],
                ns[3] / ns[4]);
    fftwf_destroy_plan(r2c);
    fftwf_destroy_plan(c2r);
    fftwf_free(in);
    fftwf_free(out);
    fftwf_free(spectrum);
#else
    const std::vector<double> ns = ns_per_call(transforms, 20000);
    g_sink = frame[3];
    std::printf("  pair: ours %.0f ns (forward %.0f, inverse %.0f); two complex transforms %.0f ns\n", ns[0], ns[1],
                ns[2], ns[3]);
    std::printf("  FFTW is not part of this build\n");
#endif
}

}  // namespace

int main() {
    const std::vector<uint8_t> blob = bench_weights();
    EngineOwner probe;
    if (!create_engine(probe, blob, 1, false)) {
        std::fprintf(stderr, "engine_bench: the engine refused the benchmark weights\n");
        return 1;
    }
    const nrx_handle& h = *probe.h;
    int major = 0, minor = 0, patch = 0;
    nrx_get_version(&major, &minor, &patch);
    const double total = double(sizeof(nrx_handle)) + double(h.model.arena_bytes);
    std::printf("engine_bench: nrx %d.%d.%d, kernels %s (AVX2+FMA %s on this CPU)\n", major, minor, patch,
                h.kernels->name, nrx::cpu_has_avx2_fma() ? "available" : "not available");
    std::printf("memory: state %zu bytes + weight arena %llu bytes = %.3f MB (target < 2 MB = 2.097 MB)\n",
                sizeof(nrx_handle), static_cast<unsigned long long>(h.model.arena_bytes), total / 1e6);

    real_time_factors(blob);
    hop_times(blob);
    network_against_memory_floor(h.model, *h.kernels);
    gemv_against_openblas(h.model, *h.kernels);
    fft_against_fftw(h.fft, *h.kernels);
    real_transform_pair_against_fftw(h.fft, *h.kernels);
    return 0;
}
