/*
 * Measures how much energy interleaved stereo audio holds below 150 Hz, between 150 Hz and 5 kHz,
 * and above 5 kHz. It sums the squared filter outputs over both channels. The middle band is a 150
 * Hz high-pass followed by a 5 kHz low-pass.
 */
#include "band_energy.h"

#include <cmath>

namespace engine_demo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A second-order Butterworth low- or high-pass section in double precision.
class Butterworth {
public:
    Butterworth(bool high_pass, double hz, double rate) {
        // Biquad coefficients with a Q of 1/√2, normalised by a0. At 150 Hz and 44,100 Hz, w is
        // about 0.0214 rad.
        const double w = 2 * kPi * hz / rate, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
        const double a0 = 1 + alpha;
        const double edge = high_pass ? (1 + c) / 2 : (1 - c) / 2;
        b0_ = edge / a0;
        b1_ = (high_pass ? -2 * edge : 2 * edge) / a0;
        b2_ = b0_;
        a1_ = -2 * c / a0;
        a2_ = (1 - alpha) / a0;
    }
    // Transposed direct form: s1_ and s2_ carry the weighted past inputs and outputs from one call
    // to the next.
    double operator()(double x) {
        const double y = b0_ * x + s1_;
        s1_ = b1_ * x - a1_ * y + s2_;
        s2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_, s1_ = 0, s2_ = 0;
};

}  // namespace

BandEnergies band_energies(const std::vector<float>& interleaved, double rate) {
    BandEnergies e;
    for (int c = 0; c < 2; ++c) {
        // Each channel gets fresh filters, so no state leaks from left into right. The input is
        // always read as two interleaved channels.
        Butterworth low(false, 150, rate), mid_hp(true, 150, rate), mid_lp(false, 5000, rate), high(true, 5000, rate);
        for (size_t i = c; i < interleaved.size(); i += 2) {
            const double x = interleaved[i];
            const double l = low(x), m = mid_lp(mid_hp(x)), h = high(x);
            e.low += l * l;
            e.footsteps += m * m;
            e.high += h * h;
        }
    }
    return e;
}

}  // namespace engine_demo
