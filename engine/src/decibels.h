// Decibels to the ratios the engine keeps: the enhancement gain as a power ratio, the trim and
// the limiter threshold as amplitude ratios. Creation and the setters convert alike.
#pragma once

#include <cmath>

namespace nrx {

inline float power_ratio(float db) { return std::pow(10.0f, db / 10.0f); }
inline float amplitude_ratio(float db) { return std::pow(10.0f, db / 20.0f); }

}  // namespace nrx
