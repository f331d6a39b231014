/*
 * Filters one hop's mask in place, using scratch and previous, which each need kBins floats. The
 * caller must keep previous alive across hops, because each call overwrites it with this hop's
 * output.
 */
#include "mask_smoothing.h"

#include <cstring>

#include "model_format.h"

namespace nrx {

void smooth_mask(float* m, float* previous, float* scratch, float alpha, bool frequency_smoothing) {
    constexpr int last = kBins - 1;
    if (frequency_smoothing) {
        for (int k = 0; k <= last; ++k) {
            // At k = 0 the missing neighbour is m[0] itself, so bin 0 becomes 0.75 m[0] + 0.25
            // m[1]. Writing into scratch keeps every bin computed from unsmoothed neighbours.
            const float below = m[k == 0 ? 0 : k - 1];
            const float above = m[k == last ? last : k + 1];
            scratch[k] = 0.25f * (below + above) + 0.5f * m[k];
        }
        std::memcpy(m, scratch, kBins * sizeof(float));
    }
    if (alpha > 0.0f) {
        for (int k = 0; k <= last; ++k) m[k] = alpha * previous[k] + (1.0f - alpha) * m[k];
    }
    std::memcpy(previous, m, kBins * sizeof(float));
}

}  // namespace nrx
