#include "hold_options.h"

#include <cwchar>

#include "hold_tone.h"

namespace pelwark::endpoint_hold {
namespace {

// Like the C run time: leading white space skipped, the longest valid prefix used, 0 without one.
double ParseNumber(const wchar_t* text) { return std::wcstod(text, nullptr); }

bool InRange(double value, double low, double high) { return value >= low && value <= high; }

}  // namespace

ParseOutcome ParseHoldOptions(int argc, const wchar_t* const* argv, HoldOptions& options) {
    if (argc <= 1) return ParseOutcome::kInvalid;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg = argv[i];
        if (arg == L"--tone") {
            options.tone = true;
            continue;
        }
        if (i + 1 >= argc) return ParseOutcome::kUsage;
        const wchar_t* value = argv[++i];  // taken whatever it looks like, "--..." included
        if (arg == L"--endpoint") {
            options.endpoint = value;
        } else if (arg == L"--seconds") {
            options.seconds = ParseNumber(value);
        } else if (arg == L"--tone-hz") {
            options.tone_hz = ParseNumber(value);
        } else if (arg == L"--tone-level") {
            options.tone_level = ParseNumber(value);
        } else {
            return ParseOutcome::kUsage;
        }
    }
    // A duration of exactly 0 is refused; NaN fails every range test. A tone frequency whose
    // phase would overflow (or that is not a number) would put NaN samples on the device.
    if (options.endpoint.empty() || !(options.seconds > 0.0 && options.seconds <= 600.0) ||
        !InRange(options.tone_level, 0.0, 1.0) ||
        !TonePhaseStaysFinite(options.tone_hz, options.seconds)) {
        return ParseOutcome::kInvalid;
    }
    return ParseOutcome::kRun;
}

}  // namespace pelwark::endpoint_hold
