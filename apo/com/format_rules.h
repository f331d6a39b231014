// Which stream formats the effects accept, and the float format they suggest instead.
#pragma once

#include <cstdint>

#include "apo_interfaces.h"

namespace pelwark::windows_apo {

// 32-bit IEEE float, 1..32 channels, a rate within 0.01 of a whole 8,000..192,000 Hz.
bool IsSupportedFloatFormat(const UNCOMPRESSEDAUDIOFORMAT& format);

// Both supported, the same channel count, rates less than 0.01 apart.
bool FormatsMatch(const UNCOMPRESSEDAUDIOFORMAT& a, const UNCOMPRESSEDAUDIOFORMAT& b);

// 1 IEEE float, 2 PCM, 3 anything else (the StreamFormat type byte).
uint32_t ClassifySubtype(const GUID& subtype);

// The rate as the diagnostics carry it: rounded half up when finite and not negative, else 0.
uint32_t DiagnosticRate(float frames_per_second);

// Float32 at the given rate and channels, keeping the base's channel mask when the channel
// count is the base's; APOERR_FORMAT_NOT_SUPPORTED when that format is not acceptable.
HRESULT SuggestFloatFormat(const UNCOMPRESSEDAUDIOFORMAT& base, float frames_per_second,
                           uint32_t channels, IAudioMediaType** suggestion);

}  // namespace pelwark::windows_apo
