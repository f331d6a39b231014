// What the benchmark's sections share: deterministic data, weights blobs, engines and the timer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "nrx.h"
#include "reference_weights.h"
#include "weights_blob_writer.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline volatile float g_sink;  // keeps measured results alive

// Deterministic values in [-amplitude, amplitude).
inline std::vector<float> random_values(size_t n, float amplitude, uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Nanoseconds per call of each function, measured in turns (so a busy machine weighs on all
// of them alike) and taken as the best of the repetitions: the cost of the code itself.
inline std::vector<double> ns_per_call(const std::vector<std::function<void()>>& functions, int calls,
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

// Weights with small random values, so every gate and candidate does real work; as a float16
// blob the same values rounded to halves.
inline std::vector<uint8_t> random_weights(uint32_t dtype = nrx::kDtypeF32) {
    nrx_tools::WeightsBlobWriter w(dtype);
    for (uint32_t i = 0; i < nrx::kTensorCount; ++i) w.tensor(i) = random_values(w.tensor(i).size(), 0.05f, 1000 + i);
    return w.bytes();
}

// The reference weights file of tools/make_weights (a float32 blob whose values are all halves).
inline std::vector<uint8_t> reference_weights() { return nrx_tools::reference_weights().bytes(); }

struct EngineOwner {
    nrx_handle* h = nullptr;
    EngineOwner() = default;
    EngineOwner(const EngineOwner&) = delete;
    EngineOwner& operator=(const EngineOwner&) = delete;
    ~EngineOwner() { nrx_destroy(h); }
};

inline bool create_engine(EngineOwner& e, const std::vector<uint8_t>& blob, uint32_t link_mode, bool eq) {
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

}  // namespace bench
