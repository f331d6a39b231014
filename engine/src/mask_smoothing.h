#pragma once

namespace nrx {

// Frequency smoothing (a [1/4, 1/2, 1/4] kernel, edges repeating themselves), then time
// smoothing toward the previous hop's mask; previous becomes the result.
void smooth_mask(float* mask, float* previous, float* scratch, float alpha, bool frequency_smoothing);

}  // namespace nrx
