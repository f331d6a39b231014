// engine_bench: the engine's speed on this machine, against the references measured in the same
// run: the hop budget, the time to stream the weights once, OpenBLAS and FFTW (complex transform,
// and the real transform pair against r2c + c2r). The mask network's sections live in
// network_bench.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "engine_state.h"
#include "fft.h"
#include "kernels.h"
#include "network_bench.h"
#include "nrx.h"

#ifdef BENCH_HAVE_FFTW
#include <fftw3.h>
#endif

#if defined(_WIN32)
// On Windows the allocation counter is defined here to report 0, so every before/after difference
// taken from it is zero; real_time_factors prints that allocations are not counted in such builds.
long nrx_test::allocations_so_far() { return 0; }
#endif

using namespace bench;

namespace {

// One hop of 128 frames at 44100 Hz lasts 128 / 44100 s; every hop time below is also shown as a
// percentage of this.
constexpr double kHopBudgetUs = 128.0 / 44100.0 * 1e6;  // 2902.5 us

// Builds one engine per link mode and times 3500 calls of 128 frames each. It drops the first 100
// times, sorts the rest and reads the median, the 99th percentile and the maximum from them.
void hop_times(const std::vector<uint8_t>& blob) {
    std::printf("\nTime per hop (128-frame calls, EQ with 15 bands), against the %.1f us hop budget\n", kHopBudgetUs);
    // Interleaved stereo for every hop: 2 channels × 128 frames × 3500 hops = 896000 floats, so no
    // hop reuses input.
    const std::vector<float> audio = random_values(2 * 128 * 3500, 0.3f, 11);
    // One hop's output: 128 frames × 2 channels.
    std::vector<float> out(256);
    for (uint32_t link : {1u, 2u}) {
        EngineOwner e;
        // A failed creation ends the whole section, so link 2 is also skipped.
        if (!create_engine(e, blob, link, true)) return;
        std::vector<double> us;
        for (size_t hop = 0; hop < 3500; ++hop) {
            const auto start = Clock::now();
            // Hop n starts 256 floats further in, at interleaved frame 128 × n.
            nrx_process_interleaved(e.h, &audio[256 * hop], out.data(), 128);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        // 3400 times remain.
        us.erase(us.begin(), us.begin() + 100);  // warm-up and the EQ fade
        std::sort(us.begin(), us.end());
        // With 3400 sorted times, the median is index 1700, the p99 is index 3366 and the max is
        // index 3399.
        const double median = us[us.size() / 2], p99 = us[us.size() * 99 / 100], max = us.back();
        std::printf("  link %u: median %6.1f us, p99 %6.1f us, max %6.1f us (max = %.1f %% of the budget)\n", link,
                    median, p99, max, 100.0 * max / kHopBudgetUs);
    }
}

void fft_against_fftw(const nrx::FftTables& tables, const nrx::Kernels& kernels) {
    // Every call transforms the previous result in place. Neither transform's time depends on
    // the values, so they run on zeros, which stay zeros (other data would grow to infinity).
    float re[256] = {}, im[256] = {};
    // ns_per_call returns one figure per function, in this order: index 0 is ours, then FFTW
    // interleaved (1) and FFTW split (2) when FFTW is built in.
    std::vector<std::function<void()>> transforms = {[&] { kernels.fft256(tables, re, im); }};
    std::printf("\n256-point complex FFT, ours (%s, split arrays) against FFTW single precision (FFTW_MEASURE)\n",
                kernels.name);
#ifdef BENCH_HAVE_FFTW
    // fftwf_malloc gives FFTW the alignment it wants for its SIMD paths.
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 256));
    auto* ri = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    auto* ii = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    // FFTW_MEASURE runs trial transforms while planning and overwrites the arrays, which is why
    // the zeroing comes after both plans.
    fftwf_plan interleaved = fftwf_plan_dft_1d(256, data, data, FFTW_FORWARD, FFTW_MEASURE);
    // fftw_iodim is {n, input stride, output stride}: 256 points, stride 1 on both sides.
    fftw_iodim dim = {256, 1, 1};
    // Rank-1 split plan with no batch loops (0, nullptr), done in place on the separate real and
    // imaginary arrays.
    fftwf_plan split = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ri, ii, FFTW_MEASURE);
    for (int i = 0; i < 256; ++i) data[i][0] = data[i][1] = ri[i] = ii[i] = 0.0f;
    transforms.push_back([&] { fftwf_execute(interleaved); });
    transforms.push_back([&] { fftwf_execute(split); });
    const std::vector<double> ns = ns_per_call(transforms, 20000);
    g_sink = re[3];
    // Ours is compared with whichever FFTW layout was faster, so a ratio above 1 means ours is
    // slower than FFTW at its best.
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
    // Without FFTW, only our transform is timed.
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
    // Indices 0 to 3 are ours: the pair, forward alone, inverse alone, and two complex transforms.
    // With FFTW, 4 to 6 follow: its pair, r2c and c2r.
    std::vector<std::function<void()>> transforms = {
        [&] {
            kernels.real_fft256(tables, frame, re, im);
            // The inverse writes back into frame, so each call feeds the next one its own output.
            kernels.real_inverse_fft256(tables, re, im, frame);
        },
        [&] { kernels.real_fft256(tables, frame, re, im); },
        [&] { kernels.real_inverse_fft256(tables, re, im, frame); },
        [&] {
            // This is the baseline a real-input transform avoids: two full complex transforms on
            // the same arrays.
            kernels.fft256(tables, re, im);
            kernels.fft256(tables, re, im);
        }};
    std::printf("\n256-point real transform pair (forward + inverse, one channel of a hop), ours (%s) against\n"
                "FFTW single precision r2c + c2r (FFTW_MEASURE), best of 15 runs taken in turns\n",
                kernels.name);
#ifdef BENCH_HAVE_FFTW
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    auto* out = static_cast<float*>(fftwf_malloc(sizeof(float) * 256));
    // A real transform of 256 points yields 256 / 2 + 1 = 129 complex bins.
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 129));
    fftwf_plan r2c = fftwf_plan_dft_r2c_1d(256, in, spectrum, FFTW_MEASURE);
    // Both plans share spectrum, so c2r consumes what r2c just wrote. As with the complex plans,
    // zeroing must follow planning.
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
    // Both outputs feed g_sink, so the results of both sides are used.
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
    // Without FFTW there are only four figures, all of them ours.
    const std::vector<double> ns = ns_per_call(transforms, 20000);
    g_sink = frame[3];
    std::printf("  pair: ours %.0f ns (forward %.0f, inverse %.0f); two complex transforms %.0f ns\n", ns[0], ns[1],
                ns[2], ns[3]);
    std::printf("  FFTW is not part of this build\n");
#endif
}

}  // namespace

int main() {
    // In the child run started by rerun_with_native_openblas, only the OpenBLAS section runs, and
    // the program exits here.
    if (openblas_section_only()) return 0;
    const std::vector<uint8_t> blob = random_weights();
    // This engine is used only for inspection: its handle supplies the memory figures and the FFT
    // tables and kernels for the last two sections, so it must live until main returns.
    EngineOwner probe;
    if (!create_engine(probe, blob, 1, false)) {
        std::fprintf(stderr, "engine_bench: the engine refused the benchmark weights\n");
        return 1;
    }
    const nrx_handle& h = *probe.h;
    int major = 0, minor = 0, patch = 0;
    nrx_get_version(&major, &minor, &patch);
    // Engine memory is the handle struct plus the weight arena.
    const double total = double(sizeof(nrx_handle)) + double(h.model.arena_bytes);
    std::printf("engine_bench: nrx %d.%d.%d\n", major, minor, patch);
    print_network_setup();
    // The target is 2 MiB = 2 × 1024 × 1024 = 2097152 bytes, printed as 2.097 decimal MB.
    std::printf("memory: state %zu bytes + weight arena %llu bytes = %.3f MB (target < 2 MB = 2.097 MB);\n"
                "        with weights that are all halves, the half copy adds %.3f MB\n",
                sizeof(nrx_handle), static_cast<unsigned long long>(h.model.arena_bytes), total / 1e6,
                h.kernels->gemv_half ? double(h.model.arena_bytes) / 2e6 : 0.0);

    real_time_factors();
    hop_times(blob);
    network_against_memory_floor();
    products_against_openblas();
    fft_against_fftw(h.fft, *h.kernels);
    real_transform_pair_against_fftw(h.fft, *h.kernels);
    return 0;
}
