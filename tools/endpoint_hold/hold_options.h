// The command line of pelwark_endpoint_hold: the option walk and the value checks.
#pragma once

#include <string>

namespace pelwark::endpoint_hold {

struct HoldOptions {
    std::wstring endpoint;  // passed to the device enumerator unchanged
    double seconds = 10.0;
    bool tone = false;
    double tone_hz = 220.0;
    double tone_level = 0.05;
};

enum class ParseOutcome {
    kRun,      // options are valid
    kUsage,    // unknown option or a value option without its value: print kUsageLine
    kInvalid,  // no arguments, or a value out of range: print kInvalidValuesLine
};

inline constexpr wchar_t kUsageLine[] =
    L"Usage: pelwark_endpoint_hold --endpoint ID [--seconds N] [--tone] [--tone-hz F] "
    L"[--tone-level A]";
inline constexpr wchar_t kInvalidValuesLine[] =
    L"An endpoint id and a 0..600 second duration are required";

// Walks argv[1..argc-1] left to right; a repeated option keeps its last value.
ParseOutcome ParseHoldOptions(int argc, const wchar_t* const* argv, HoldOptions& options);

}  // namespace pelwark::endpoint_hold
