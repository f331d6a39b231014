// Shared helpers of the engine tests: synthetic weights, engine ownership and test signals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine_state.h"
#include "model_format.h"
#include "nrx.h"
#include "weights_blob_writer.h"

namespace nrx_test {

struct EngineDeleter {
    void operator()(nrx_handle* h) const { nrx_destroy(h); }
};
using Engine = std::unique_ptr<nrx_handle, EngineDeleter>;

// All weights and biases 0: every mask is 0.5 and the recurrent states stay 0.
inline const std::vector<uint8_t>& zero_blob() {
    static const std::vector<uint8_t> blob = nrx_tools::WeightsBlobWriter().bytes();
    return blob;
}

// Weights whose mask follows the input: bin j's power drives the candidate of hidden unit j
// through every layer (update gates held shut, so each GRU state is just its candidate), and the
// output unit k turns it into a mask near 1 for a loud bin and near 0 for a quiet one.
// Every value is a power of two or an integer, so float16 holds it exactly.
inline nrx_tools::WeightsBlobWriter tone_tracking_weights(uint32_t dtype = nrx::kDtypeF32) {
    using namespace nrx;
    nrx_tools::WeightsBlobWriter w(dtype);
    const uint32_t gru_ih[4] = {kGru1Wih, kGru2Wih, kGru3Wih, kGru4Wih};
    for (int l = 0; l < 4; ++l) {
        for (uint32_t j = 0; j < kHidden; ++j) {
            w.at(gru_ih[l], 256 + j, j) = l == 0 ? 1.0f / 1024 : 4.0f;  // candidate reads unit j
            w.at(gru_ih[l] + 2, 128 + j) = -32.0f;                    // b_ih of the update gate
        }
    }
    for (uint32_t t : {kFc1W, kFc2W, kFc3W})
        for (uint32_t j = 0; j < kHidden; ++j) w.at(t, j, j) = 1.0f;
    for (uint32_t k = 0; k < kBins; ++k) {
        if (k < kHidden) w.at(kOutW, k, k) = 32.0f;
        w.at(kOutB, k) = -16.0f;
    }
    return w;
}

inline Engine make_engine(const std::vector<uint8_t>& blob, float gain_db = 0.0f, uint32_t low_latency = 0) {
    const nrx_config config = {44100, 2, low_latency, gain_db};
    nrx_handle* h = nullptr;
    EXPECT_EQ(nrx_create(&config, blob.data(), blob.size(), &h), NRX_OK);
    return Engine(h);
}

// 0 dB enhancement, EQ bypassed, trim 1, limiter off: the processed path reproduces the input.
inline Engine make_identity_engine(uint32_t low_latency = 0) {
    Engine e = make_engine(zero_blob(), 0.0f, low_latency);
    EXPECT_EQ(nrx_set_limiter(e.get(), 0, -1.0f), NRX_OK);
    return e;
}

// Deterministic white noise, interleaved stereo, left and right independent.
inline std::vector<float> stereo_noise(size_t frames, float amplitude = 0.5f, uint32_t seed = 12345) {
    std::vector<float> x(frames * 2);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

// A sine in both channels (right at `right_hz`, or the same as left when 0).
inline std::vector<float> stereo_sine(size_t frames, double left_hz, double amplitude, double right_hz = 0) {
    const double pi = 3.14159265358979323846;
    std::vector<float> x(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        x[2 * i] = static_cast<float>(amplitude * std::sin(2 * pi * left_hz * i / 44100.0));
        x[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * pi * (right_hz ? right_hz : left_hz) * i / 44100.0));
    }
    return x;
}

// Runs interleaved audio through the engine in blocks of `block` frames, in place.
inline void process_in_blocks(nrx_handle* h, std::vector<float>& x, uint32_t block) {
    const uint32_t frames = static_cast<uint32_t>(x.size() / 2);
    for (uint32_t done = 0; done < frames; done += block) {
        const uint32_t n = frames - done < block ? frames - done : block;
        ASSERT_EQ(nrx_process_interleaved(h, &x[2 * size_t{done}], &x[2 * size_t{done}], n), NRX_OK);
    }
}

// Frequency of FFT bin k.
inline double bin_hz(int k) { return k * 44100.0 / 256.0; }

}  // namespace nrx_test
