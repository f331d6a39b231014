// The mask network's figures: real-time factors for a float32 and a float16 blob in both link
// modes, one hop's network against the time to stream its weights once (hot and cold caches),
// and its matrix products against OpenBLAS. Every figure is a ratio measured in the same run.
#include "network_bench.h"

// GCC 12's AVX-512 intrinsics leave "undefined" vectors uninitialised on purpose and then warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "allocation_counter.h"
#include "bench_support.h"
#include "cpu_features.h"
#include "engine_state.h"
#include "kernel_tables.h"
#include "kernels.h"
#include "model.h"
#include "network.h"

#ifdef BENCH_HAVE_OPENBLAS
#include <cblas.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX declares no prototype for environ, so it is declared here; rerun_with_native_openblas
// filters it into the child's environment.
extern char** environ;
#endif

namespace bench {
namespace {

// Each case processes 20 s of stereo audio: 882000 frames.
constexpr double kAudioSecondsPerCase = 20.0;
// Each real-time factor is the median of these rounds.
constexpr int kRounds = 3;

// ---- the memory floor: one pass over the weights with the widest loads this CPU has ----

__attribute__((target("avx512f"))) float sum_floats_avx512(const float* p, size_t n) {
    // Eight independent accumulators let the adds overlap instead of each waiting for the one
    // before. Each iteration loads 8 × 16 = 128 floats, and a tail shorter than 128 floats is not
    // read.
    __m512 acc[8];
    for (__m512& a : acc) a = _mm512_setzero_ps();
    for (size_t i = 0; i + 128 <= n; i += 128)
        for (int k = 0; k < 8; ++k) acc[k] = _mm512_add_ps(acc[k], _mm512_loadu_ps(p + i + 16 * k));
    for (int k = 1; k < 8; ++k) acc[0] = _mm512_add_ps(acc[0], acc[k]);
    // The sum exists only so the loads have a use.
    return _mm512_reduce_add_ps(acc[0]);
}

// Each iteration loads 8 × 8 = 64 floats. Only lane 0 of the folded accumulator is returned, since
// the value only feeds g_sink.
__attribute__((target("avx2"))) float sum_floats_avx2(const float* p, size_t n) {
    __m256 acc[8];
    for (__m256& a : acc) a = _mm256_setzero_ps();
    for (size_t i = 0; i + 64 <= n; i += 64)
        for (int k = 0; k < 8; ++k) acc[k] = _mm256_add_ps(acc[k], _mm256_loadu_ps(p + i + 8 * k));
    for (int k = 1; k < 8; ++k) acc[0] = _mm256_add_ps(acc[0], acc[k]);
    return _mm_cvtss_f32(_mm256_castps256_ps128(acc[0]));
}

// This fallback needs only SSE2 and loads 32 floats per iteration.
float sum_floats_sse2(const float* p, size_t n) {
    __m128 acc[8];
    for (__m128& a : acc) a = _mm_setzero_ps();
    for (size_t i = 0; i + 32 <= n; i += 32)
        for (int k = 0; k < 8; ++k) acc[k] = _mm_add_ps(acc[k], _mm_loadu_ps(p + i + 4 * k));
    for (int k = 1; k < 8; ++k) acc[0] = _mm_add_ps(acc[0], acc[k]);
    return _mm_cvtss_f32(acc[0]);
}

using SumFloats = float (*)(const float*, size_t);
using WidenHalves = float (*)(const uint16_t*, size_t);

// The widest loads this CPU has, asked once: CPUID traps to the hypervisor in a virtual machine.
SumFloats widest_float_sum() {
    // AVX-512 is preferred, then AVX2 with FMA and F16C, then SSE2.
    if (nrx::cpu_has_avx512()) return sum_floats_avx512;
    return nrx::cpu_has_avx2_fma_f16c() ? sum_floats_avx2 : sum_floats_sse2;
}

// Reads bytes as floats from the first cache line on, so no load splits a line: the least time
// any pass over them can take.
float read_bytes(SumFloats sum, const void* p, size_t bytes) {
    // This is the byte count up to the next 64-byte boundary. An address 40 bytes past a boundary
    // gives skip 24, and an aligned address gives 0 because of the outer % 64.
    const size_t skip = (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64;
    // Bytes after the skip are read as whole floats; up to 3 trailing bytes are dropped.
    return sum(reinterpret_cast<const float*>(static_cast<const char*>(p) + skip), (bytes - skip) / 4);
}

// Each 256-bit load holds 16 halves, which _mm512_cvtph_ps widens to 16 floats; 128 halves go
// through each iteration.
__attribute__((target("avx512f"))) float widen_halves_avx512(const uint16_t* p, size_t n) {
    __m512 acc[8];
    for (__m512& a : acc) a = _mm512_setzero_ps();
    for (size_t i = 0; i + 128 <= n; i += 128)
        for (int k = 0; k < 8; ++k)
            acc[k] = _mm512_add_ps(acc[k], _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16 * k))));
    for (int k = 1; k < 8; ++k) acc[0] = _mm512_add_ps(acc[0], acc[k]);
    return _mm512_reduce_add_ps(acc[0]);
}

// This variant needs F16C for _mm256_cvtph_ps; each iteration widens 64 halves from eight 128-bit
// loads.
__attribute__((target("avx2,f16c"))) float widen_halves_avx2(const uint16_t* p, size_t n) {
    __m256 acc[8];
    for (__m256& a : acc) a = _mm256_setzero_ps();
    for (size_t i = 0; i + 64 <= n; i += 64)
        for (int k = 0; k < 8; ++k)
            acc[k] = _mm256_add_ps(acc[k], _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8 * k))));
    for (int k = 1; k < 8; ++k) acc[0] = _mm256_add_ps(acc[0], acc[k]);
    return _mm_cvtss_f32(_mm256_castps256_ps128(acc[0]));
}

// Reads the half copy and widens every half once: the least time any use of those weights takes.
WidenHalves widest_widening() { return nrx::cpu_has_avx512() ? widen_halves_avx512 : widen_halves_avx2; }

// Every 64-byte line in the range is flushed. The mfence keeps the flushes from overlapping the
// timed call that follows.
void flush_from_caches(const void* p, size_t bytes) {
    const auto* c = static_cast<const char*>(p);
    for (size_t i = 0; i < bytes; i += 64) _mm_clflush(c + i);
    _mm_mfence();
}

// What the engine's record says its network read.
const char* weights_read_name(uint32_t weights_read) {
    // weights_read is a set of flags: each flag alone names its copy, both together give "both",
    // and any other value, 0 included, gives "none".
    switch (weights_read) {
        case nrx::kWeightsReadHalfCopy: return "halves";
        case nrx::kWeightsReadArena: return "arena";
        case nrx::kWeightsReadHalfCopy | nrx::kWeightsReadArena: return "both";
    }
    return "none";
}

// The argument is taken by copy, so the caller's order is left alone. For an even count this picks
// the upper middle: 4 values give index 2.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median nanoseconds of a call made right after the given bytes left every cache level.
double cold_ns(const std::function<void()>& f, const std::vector<std::pair<const void*, size_t>>& evict, int calls = 300) {
    std::vector<double> ns;
    for (int i = 0; i < calls; ++i) {
        for (const auto& e : evict) flush_from_caches(e.first, e.second);
        const auto start = Clock::now();
        f();
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return median(std::move(ns));
}

// Owns a loaded model and frees it on destruction. The half copy is added only if loading
// succeeded and half was asked for. Copying is deleted so that two owners cannot free the same
// model.
struct LoadedModel {
    nrx::Model model{};
    LoadedModel(const std::vector<uint8_t>& blob, bool half) {
        if (nrx::model_load(model, blob.data(), blob.size()) && half) nrx::model_add_half_copy(model);
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;
    ~LoadedModel() { nrx::model_free(model); }
    // The same model without its half copy: the kernels read the arena.
    nrx::Model arena_only() const {
        // This is a shallow copy that shares the arena pointers, so it must not outlive this
        // LoadedModel and is never freed itself.
        nrx::Model m = model;
        m.half = nrx::HalfWeights{};
        return m;
    }
};

}  // namespace

void print_network_setup() {
    std::printf("CPU: AVX2+FMA+F16C %s, AVX-512F %s; the engine runs the %s kernels\n",
                nrx::cpu_has_avx2_fma_f16c() ? "yes" : "no", nrx::cpu_has_avx512() ? "yes" : "no",
                nrx::kernels_for_this_cpu().name);
#ifdef BENCH_HAVE_OPENBLAS
    std::printf("OpenBLAS: %s, core %s", openblas_get_config(), openblas_get_corename());
    // When OPENBLAS_CORETYPE is set, the core printed above was chosen by the variable rather than
    // by OpenBLAS.
    if (const char* forced = std::getenv("OPENBLAS_CORETYPE")) {
        std::printf(" - forced by OPENBLAS_CORETYPE=%s in the environment; unset, OpenBLAS may pick a newer one", forced);
    }
    std::printf("\n");
#endif
}

void real_time_factors() {
    // Three blobs times two link modes give six cases.
    struct Blob {
        const char* name;
        std::vector<uint8_t> bytes;
        // goal is indexed by link − 1.
        double goal[2];  // link 1, link 2; 0: none
    } blobs[] = {
        {"float32, random", random_weights(nrx::kDtypeF32), {100.0, 80.0}},
        {"float16, random", random_weights(nrx::kDtypeF16), {140.0, 110.0}},
        {"reference (float32, all halves)", reference_weights(), {0.0, 0.0}},
    };
    // Enough input for 20 s: 2 × 44100 × 20 = 1764000 floats.
    const std::vector<float> audio = random_values(static_cast<size_t>(2 * 44100 * kAudioSecondsPerCase), 0.3f, 7);
    std::vector<float> out(audio.size());
    // 882000 frames in 480-frame blocks make 1837 full blocks plus a final block of 240 frames.
    const uint32_t frames = static_cast<uint32_t>(audio.size() / 2), block = 480;
    std::printf("\nReal-time factor (audio seconds per wall second; one thread, %u-frame blocks, 15 EQ bands, limiter,\n"
                "%.0f s of noise per case; median of %d rounds taken in turns; copy read: the weights the\n"
                "engine's own record says its network read)\n",
                block, kAudioSecondsPerCase, kRounds);
    std::printf("  weights                           link  copy read     RTF   goal\n");
    struct Case {
        const Blob* blob;
        uint32_t link;
        std::vector<double> rtf;
        uint32_t weights_read;  // the engine's record after the case's last block
    };
    std::vector<Case> cases;
    for (const Blob& b : blobs)
        for (uint32_t link : {1u, 2u}) cases.push_back({&b, link, {}, 0});
    long allocations = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Within each round every case runs once on a freshly created engine, so slow periods of
        // the machine spread over all cases instead of hitting one.
        for (Case& c : cases) {
            EngineOwner e;
            if (!create_engine(e, c.blob->bytes, c.link, true)) return;
            // The first second of audio (44100 frames) is processed untimed; the timed pass then
            // starts again from the beginning.
            nrx_process_interleaved(e.h, audio.data(), out.data(), 44100);  // warm-up, fades over
            // Only allocations during the timed blocks are counted, summed over all cases and
            // rounds.
            const long before = nrx_test::allocations_so_far();
            const auto start = Clock::now();
            for (uint32_t done = 0; done < frames; done += block) {
                const uint32_t n = std::min(block, frames - done);
                nrx_process_interleaved(e.h, &audio[2 * size_t{done}], &out[2 * size_t{done}], n);
            }
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            // The flags read after the last block are kept; each round overwrites them.
            c.weights_read = e.h->network_scratch.weights_read;
            allocations += nrx_test::allocations_so_far() - before;
            // Audio seconds over wall seconds: 20 s processed in 0.2 s gives 100x.
            c.rtf.push_back(kAudioSecondsPerCase / wall);
        }
    }
    for (const Case& c : cases) {
        const double rtf = median(c.rtf), goal = c.blob->goal[c.link - 1];
        std::printf("  %-33s %-4u  %-9s %7.1fx", c.blob->name, c.link, weights_read_name(c.weights_read), rtf);
        // A goal of 0, used for the reference blob, prints no verdict.
        if (goal > 0) std::printf("   >= %.0fx: %s", goal, rtf >= goal ? "met" : "not met");
        std::printf("\n");
    }
#if defined(_WIN32)
    (void)allocations;
    std::printf("  allocations while processing: not counted in this build (engine_test checks them)\n");
#else
    std::printf("  allocations while processing: %ld (goal 0)\n", allocations);
#endif
}

void network_against_memory_floor() {
    const std::vector<uint8_t> blob = random_weights(nrx::kDtypeF16);
    const LoadedModel loaded(blob, true);
    const nrx::Model& with_copy = loaded.model;
    const nrx::Model arena = loaded.arena_only();
    // If loading fails or no half copy was made, the section prints nothing.
    if (!arena.arena || !with_copy.half.copy) return;
    const size_t arena_bytes = arena.arena_bytes, copy_bytes = with_copy.half.bytes;

    nrx::RecurrentStates states = {};
    nrx::NetworkScratch scratch;
    // Two streams' inputs back to back, each kPaddedBins long; the second stream reads from
    // kPaddedBins on.
    const std::vector<float> in = random_values(2 * nrx::kPaddedBins, 1.0f, 3);
    float mask1[nrx::kPaddedBins], mask2[nrx::kPaddedBins];
    // Returns a callable bound to one model and kernel table. Every callable shares states and
    // scratch, so each call overwrites the flags in scratch.weights_read and carries the recurrent
    // state forward.
    auto network = [&](const nrx::Model& m, const nrx::Kernels& k, int streams) {
        return [&m, &k, streams, &in, &states, &scratch, &mask1, &mask2] {
            nrx::network_forward(m, k, in.data(), streams == 2 ? in.data() + nrx::kPaddedBins : nullptr, states, scratch,
                                 mask1, streams == 2 ? mask2 : nullptr);
        };
    };
    const SumFloats sum = widest_float_sum();
    const WidenHalves widen = widest_widening();
    const std::function<void()> read_arena = [&] { g_sink = read_bytes(sum, arena.arena, arena_bytes); };
    const std::function<void()> read_copy = [&] { g_sink = read_bytes(sum, with_copy.half.copy, copy_bytes); };
    // copy_bytes / 2 is the number of halves in the copy.
    const std::function<void()> widen_copy = [&] { g_sink = widen(with_copy.half.copy, copy_bytes / 2); };

    struct Row {
        const nrx::Kernels* k;
        const nrx::Model* m;
        int streams;
        bool half = false;  // the network's own record: it read the half copy
        double hot = 0, cold = 0;
    };
    std::vector<Row> rows;
    // Each kernel table usable on this CPU gets two arena rows (1 and 2 streams). If it has a
    // half-precision product, two half-copy rows follow.
    for (const nrx::Kernels* k : nrx_test::kernel_tables_on_this_cpu()) {
        for (int streams : {1, 2}) rows.push_back({k, &arena, streams});
        if (k->gemv_half)
            for (int streams : {1, 2}) rows.push_back({k, &with_copy, streams});
    }
    // One untimed call per row reads back which weights it touched. That choice sets both the
    // row's floor and the bytes flushed before its cold calls.
    for (Row& r : rows) {
        network(*r.m, *r.k, r.streams)();
        // half is true only when the network read the half copy alone.
        r.half = scratch.weights_read == nrx::kWeightsReadHalfCopy;
    }
    std::vector<std::function<void()>> hot = {read_arena, read_copy, widen_copy};
    for (const Row& r : rows) hot.push_back(network(*r.m, *r.k, r.streams));
    // Figures 0 to 2 are the floors, and row i's hot time is figure 3 + i.
    const std::vector<double> ns = ns_per_call(hot, 100);
    const double floor_arena = ns[0], floor_copy = ns[1], floor_widen = ns[2];
    for (size_t i = 0; i < rows.size(); ++i) rows[i].hot = ns[3 + i];

    const std::vector<std::pair<const void*, size_t>> evict_arena = {{arena.arena, arena_bytes}};
    const std::vector<std::pair<const void*, size_t>> evict_copy = {{with_copy.half.copy, copy_bytes}};
    const double cold_arena = cold_ns(read_arena, evict_arena), cold_copy = cold_ns(read_copy, evict_copy);
    const double cold_widen = cold_ns(widen_copy, evict_copy);
    // Only the weights the row read are flushed; the states, scratch and inputs may stay cached.
    for (Row& r : rows) r.cold = cold_ns(network(*r.m, *r.k, r.streams), r.half ? evict_copy : evict_arena);
    g_sink = mask1[0] + mask2[0];

    std::printf("\nOne hop's network against the memory floor: the time to stream the weights it reads once\n"
                "(hot: best of 15 runs in turns; cold: median of 300 calls, each right after the weights were\n"
                "flushed from every cache level). Halves must be widened before any use, so the half copy's\n"
                "floor is loading and widening each half once; /loads compares with the loads alone.\n");
    std::printf("  floor, f32 arena %.2f MB:            hot %6.1f us (%5.1f GB/s)   cold %6.1f us (%5.1f GB/s)\n",
                arena_bytes / 1e6, floor_arena / 1e3, arena_bytes / floor_arena, cold_arena / 1e3, arena_bytes / cold_arena);
    std::printf("  floor, half copy %.2f MB, loads:     hot %6.1f us (%5.1f GB/s)   cold %6.1f us (%5.1f GB/s)\n",
                copy_bytes / 1e6, floor_copy / 1e3, copy_bytes / floor_copy, cold_copy / 1e3, copy_bytes / cold_copy);
    std::printf("  floor, half copy, loads + widening:  hot %6.1f us                 cold %6.1f us\n", floor_widen / 1e3,
                cold_widen / 1e3);
    std::printf("  kernels   weights read  streams    hot us  /floor  /loads    cold us  /floor   goal: hot <= 1.3x the floor\n");
    for (const Row& r : rows) {
        // Half-copy rows are measured against loading plus widening, and arena rows against the
        // arena pass.
        const double hot_floor = r.half ? floor_widen : floor_arena, cold_floor = r.half ? cold_widen : cold_arena;
        char loads[16] = "";
        // The /loads column is filled only for half-copy rows, against the floor for loading the
        // halves without widening them.
        if (r.half) std::snprintf(loads, sizeof loads, "%5.2fx", r.hot / floor_copy);
        std::printf("  %-9s %-12s  %d        %7.1f  %5.2fx  %-6s   %7.1f  %5.2fx", r.k->name,
                    r.half ? "half copy" : "f32 arena", r.streams, r.hot / 1e3, r.hot / hot_floor, loads, r.cold / 1e3,
                    r.cold / cold_floor);
        // A verdict is printed only for the table the engine itself would use, identified by
        // address.
        if (r.k == &nrx::kernels_for_this_cpu()) std::printf("   %s", r.hot <= 1.3 * hot_floor ? "met" : "not met");
        std::printf("\n");
    }
}

#ifdef BENCH_HAVE_OPENBLAS
namespace {

struct Shape {
    const char* layer;
    uint32_t rows, columns;
};
constexpr Shape kShapes[] = {{"gru1.W_ih", 384, 129}, {"gru W_hh, W_ih", 384, 128}, {"fc", 128, 128}, {"out", 129, 128}};

// y = W x + b for one stream as BLAS computes it: b copied into y, then y = 1 W x + 1 y.
void blas_one_stream(const float* W, uint32_t rows, uint32_t columns, const float* x, const float* bias, float* y) {
    // The bias is copied into y first so that beta = 1 adds it to W x.
    std::copy(bias, bias + rows, y);
    // Row-major W with a leading dimension of columns; alpha = 1 and beta = 1.
    cblas_sgemv(CblasRowMajor, CblasNoTrans, rows, columns, 1.0f, W, columns, x, 1, 1.0f, y, 1);
}

// Both streams in one product, Y = W [x1 x2] + [b b]: X holds x1 then x2 (2 x columns, read
// transposed), Y is [rows][2].
void blas_two_streams(const float* W, uint32_t rows, uint32_t columns, const float* X, const float* bias, float* Y) {
    // Y is [rows][2], so the bias goes into both columns of every row.
    for (uint32_t r = 0; r < rows; ++r) Y[2 * r] = Y[2 * r + 1] = bias[r];
    // X is stored as 2 × columns row-major, and CblasTrans reads it as columns × 2 with ldb =
    // columns. C has 2 columns, so ldc = 2.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, 2, columns, 1.0f, W, columns, X, columns, 1.0f, Y, 2);
}

// The 12 matrices of a hop, in the order the network reads them.
struct Product {
    const float* W;
    const float* b;
    uint32_t rows, columns;
};
// Two products per GRU layer (input and hidden, 384 rows each), then each dense layer, then the
// output layer.
std::vector<Product> hop_products(const nrx::Model& m) {
    std::vector<Product> p;
    for (const nrx::GruLayer& g : m.gru) {
        p.push_back({g.W_ih, g.b_ih, 384, g.input_size});
        p.push_back({g.W_hh, g.b_hh, 384, 128});
    }
    for (const nrx::DenseLayer& d : m.fc) p.push_back({d.W, d.b, d.rows, d.columns});
    p.push_back({m.out.W, m.out.b, m.out.rows, m.out.columns});
    return p;
}

// Largest |ours - BLAS| over the sum of |w x| of its row: how far the peer's result is from ours.
double disagreement(const float* W, uint32_t rows, uint32_t columns, const float* x, const float* ours,
                    const float* theirs, int their_stride) {
    double worst = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        // Starting at 1e-30 keeps the division finite for a row whose terms are all zero.
        double magnitude = 1e-30;
        for (uint32_t c = 0; c < columns; ++c) magnitude += std::fabs(double(W[size_t{r} * columns + c]) * x[c]);
        // their_stride is 1 for a one-stream result and 2 for a column of the interleaved
        // two-stream Y.
        worst = std::max(worst, std::fabs(double(ours[r]) - theirs[their_stride * r]) / magnitude);
    }
    return worst;
}

// This program again, for the OpenBLAS section alone, without the variables that force a core.
void rerun_with_native_openblas() {
    // These are the pointers from environ itself, not copies; variables that force a core type or
    // L2 size are left out.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OPENBLAS_CORETYPE=", 18) != 0 && std::strncmp(*e, "OPENBLAS_L2_SIZE=", 17) != 0)
            env.push_back(*e);
    // Writable arrays, since posix_spawn takes char *const[]. This variable makes the child run
    // only this section.
    char only[] = "ENGINE_BENCH_OPENBLAS_ONLY=1";
    env.push_back(only);
    env.push_back(nullptr);
    char name[] = "engine_bench";
    char* argv[] = {name, nullptr};
    pid_t child;
    // /proc/self/exe names the running executable on Linux.
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) {
        std::printf("  (could not start that run)\n");
        return;
    }
    int status = 0;
    // A failed wait, a signal or a nonzero exit status is reported with the signal number or
    // status.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  (that run failed: %s %d; this OpenBLAS may not run its own choice of core here)\n",
                    WIFSIGNALED(status) ? "signal" : "status", WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
}

}  // namespace
#endif

bool openblas_section_only() {
#ifdef BENCH_HAVE_OPENBLAS
    // Without ENGINE_BENCH_OPENBLAS_ONLY the caller goes on to the full benchmark.
    if (!std::getenv("ENGINE_BENCH_OPENBLAS_ONLY")) return false;
    products_against_openblas();
    return true;
#else
    return false;
#endif
}

void products_against_openblas() {
#ifdef BENCH_HAVE_OPENBLAS
    // OpenBLAS is limited to one thread, matching the one-thread kernels it is compared with.
    openblas_set_num_threads(1);
    const nrx::Kernels& k = nrx::kernels_for_this_cpu();
    std::printf("\nMatrix products, y = W x + b, ours (%s, f32 weights) against OpenBLAS (core %s), one thread;\n"
                "one stream against cblas_sgemv, two streams against one cblas_sgemm with two columns\n"
                "(best of 15 runs taken in turns)\n",
                k.name, openblas_get_corename());
    std::printf("  shape                          streams   ours ns   BLAS ns   BLAS/ours   results differ by\n");
    // 2 × 136 floats hold both streams for up to 136 columns; x2 starts at columns, so at most 2 ×
    // 129 = 258 floats are read.
    std::vector<float> X = random_values(2 * 136, 1.0f, 5);  // x1 then x2, each `columns` long
    // One-stream y uses the first 400 floats and the second stream starts at y + 400. The
    // interleaved Y needs 2 × rows, at most 768 for 384 rows.
    std::vector<float> y(2 * 400), Y(2 * 400);
    auto row = [&](const char* name, int streams, double ours, double blas, double differ) {
        std::printf("  %-30s %d   %8.0f  %8.0f    %6.2f      ", name, streams, ours, blas, blas / ours);
        // A negative value marks the whole-hop rows, which have no disagreement figure.
        if (differ >= 0) {
            std::printf("%.1e of sum|w x|\n", differ);
        } else {
            std::printf("(shapes above)\n");
        }
    };
    for (const Shape& s : kShapes) {
        // The seed comes from the shape, so each shape gets different weights.
        const std::vector<float> W = random_values(size_t{s.rows} * s.columns, 0.1f, s.rows + s.columns);
        const std::vector<float> b = random_values(s.rows, 0.1f, 9);
        const float* x2 = X.data() + s.columns;
        char name[64];
        std::snprintf(name, sizeof name, "%-15s %ux%u", s.layer, s.rows, s.columns);
        const std::vector<double> one = ns_per_call(
            {[&] { k.gemv(W.data(), s.rows, s.columns, X.data(), nullptr, b.data(), y.data(), nullptr); },
             [&] { blas_one_stream(W.data(), s.rows, s.columns, X.data(), b.data(), Y.data()); }},
            1000);
        row(name, 1, one[0], one[1], disagreement(W.data(), s.rows, s.columns, X.data(), y.data(), Y.data(), 1));
        const std::vector<double> two = ns_per_call(
            {[&] { k.gemv(W.data(), s.rows, s.columns, X.data(), x2, b.data(), y.data(), y.data() + 400); },
             [&] { blas_two_streams(W.data(), s.rows, s.columns, X.data(), b.data(), Y.data()); }},
            1000);
        // The worse of the two streams is reported; the second stream's BLAS values sit at Y + 1
        // with stride 2.
        row(name, 2, two[0], two[1],
            std::max(disagreement(W.data(), s.rows, s.columns, X.data(), y.data(), Y.data(), 2),
                     disagreement(W.data(), s.rows, s.columns, x2, y.data() + 400, Y.data() + 1, 2)));
    }

    // All 12 products of a hop over the real arena, so every weight comes from beyond the L2 cache.
    const std::vector<uint8_t> blob = random_weights(nrx::kDtypeF32);
    const LoadedModel loaded(blob, false);
    // If the blob fails to load, the rest of the section, the rerun included, is skipped.
    if (!loaded.model.arena) return;
    const std::vector<Product> products = hop_products(loaded.model);
    std::vector<float> xs = random_values(2 * 136, 1.0f, 6);
    for (int streams : {1, 2}) {
        // Starting x2 at 129 keeps the two streams apart for every product, since no input is
        // wider.
        const float* x2 = streams == 2 ? xs.data() + 129 : nullptr;  // the widest input is 129
        const std::vector<double> ns = ns_per_call(
            {[&] {
                 // Every product writes the same outputs; only the time of the sequence is
                 // measured.
                 for (const Product& p : products) k.gemv(p.W, p.rows, p.columns, xs.data(), x2, p.b, y.data(), y.data() + 400);
             },
             [&] {
                 for (const Product& p : products) {
                     if (streams == 2) {
                         blas_two_streams(p.W, p.rows, p.columns, xs.data(), p.b, Y.data());
                     } else {
                         blas_one_stream(p.W, p.rows, p.columns, xs.data(), p.b, Y.data());
                     }
                 }
             }},
            100);
        // Passing -1 suppresses the disagreement column.
        row("all 12 products of a hop (arena)", streams, ns[0], ns[1], -1.0);
    }
    // The rerun happens only in the parent and only when a core type was forced; the child carries
    // ENGINE_BENCH_OPENBLAS_ONLY and so never starts another.
    if (std::getenv("OPENBLAS_CORETYPE") && !std::getenv("ENGINE_BENCH_OPENBLAS_ONLY")) {
        std::printf("  The same products with the core OpenBLAS picks for this CPU itself (a second run of this\n"
                    "  program for this section, without OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE):\n");
        // The child shares stdout, so the buffered lines are flushed first to keep them ahead of
        // the child's output.
        std::fflush(stdout);
        rerun_with_native_openblas();
    }
#else
    std::printf("\nMatrix products against OpenBLAS: OpenBLAS is not part of this build\n");
#endif
}

}  // namespace bench
