// The enhance strength is valid in 0..1; NaN and infinities are not.
#ifndef PELWARK_APO_ENHANCE_STRENGTH_H
#define PELWARK_APO_ENHANCE_STRENGTH_H

#include <cmath>

namespace pelwark::windows_apo {

inline bool IsValidEnhanceStrength(float strength) {
    return std::isfinite(strength) && strength >= 0.0f && strength <= 1.0f;
}

}  // namespace pelwark::windows_apo

#endif
