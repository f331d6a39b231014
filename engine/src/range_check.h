#pragma once

namespace nrx {

// True when lo <= x <= hi; written so that NaN fails.
inline bool in_range(float x, float lo, float hi) { return x >= lo && !(x > hi); }

}  // namespace nrx
