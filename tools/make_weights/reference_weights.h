// The reference weights: every weight and bias 0 except the output biases. With zero weights
// the recurrent states stay 0 and the mask of bin k is exactly sigmoid(out.b[k]).
#pragma once

#include "weights_blob_writer.h"

namespace nrx_tools {

// Footsteps carry roughly between 150 Hz and 5 kHz: bins 1..29 (172 Hz to 4,996 Hz at a
// 172.27 Hz bin spacing) get a mask of sigmoid(6) = 0.9975, every other bin sigmoid(-6) = 0.0025.
constexpr double kEmphasisLowHz = 150.0;
constexpr double kEmphasisHighHz = 5000.0;
constexpr float kInsideBias = 6.0f;
constexpr float kOutsideBias = -6.0f;

inline WeightsBlobWriter reference_weights() {
    WeightsBlobWriter w(nrx::kDtypeF32);
    for (uint32_t k = 0; k < nrx::kBins; ++k) {
        const double hz = k * double(nrx::kSampleRate) / nrx::kFftSize;
        w.at(nrx::kOutB, k) = hz >= kEmphasisLowHz && hz <= kEmphasisHighHz ? kInsideBias : kOutsideBias;
    }
    return w;
}

}  // namespace nrx_tools
