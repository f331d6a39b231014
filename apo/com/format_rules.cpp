/*
 * Decides which stream formats the effects accept, builds the float format they offer instead, and
 * turns format fields into the small numbers the diagnostics record. IsSupportedFloatFormat is the
 * single acceptance test, and FormatsMatch and SuggestFloatFormat both apply it.
 */
#include "format_rules.h"

#include <cmath>

#include "audio_media_type.h"

namespace pelwark::windows_apo {
namespace {

// Acceptance allows up to 0.01 off a whole rate: 44100.005 rounds to 44100 and passes, while
// 44100.02 fails. FormatsMatch instead requires two rates strictly less than 0.01 apart.
constexpr double kRateTolerance = 0.01;
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 192000.0;
constexpr DWORD kMaxChannels = 32;

}  // namespace

bool IsSupportedFloatFormat(const UNCOMPRESSEDAUDIOFORMAT& format) {
  if (!IsEqualGUID(format.guidFormatType, kSubtypeIeeeFloat)) return false;
  if (format.dwBytesPerSampleContainer != 4 || format.dwValidBitsPerSample != 32) return false;
  if (format.dwSamplesPerFrame < 1 || format.dwSamplesPerFrame > kMaxChannels) return false;
  const double rate = format.fFramesPerSecond;
  if (!std::isfinite(rate)) return false;
  const double whole = std::round(rate);
  if (whole < kMinRate || whole > kMaxRate) return false;
  return std::fabs(rate - whole) <= kRateTolerance;
}

bool FormatsMatch(const UNCOMPRESSEDAUDIOFORMAT& a, const UNCOMPRESSEDAUDIOFORMAT& b) {
  return IsSupportedFloatFormat(a) && IsSupportedFloatFormat(b) &&
         a.dwSamplesPerFrame == b.dwSamplesPerFrame &&
         std::fabs(static_cast<double>(a.fFramesPerSecond) - b.fFramesPerSecond) < kRateTolerance;
}

uint32_t ClassifySubtype(const GUID& subtype) {
  if (IsEqualGUID(subtype, kSubtypeIeeeFloat)) return 1;
  if (IsEqualGUID(subtype, kSubtypePcm)) return 2;
  return 3;
}

uint32_t DiagnosticRate(float frames_per_second) {
  const double rate = frames_per_second;
  if (!std::isfinite(rate) || rate < 0.0) return 0;
  // For example, 44100.5 becomes 44101, and values from 4294967295 up saturate.
  const double rounded = std::floor(rate + 0.5);
  return rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
}

HRESULT SuggestFloatFormat(const UNCOMPRESSEDAUDIOFORMAT& base, float frames_per_second,
                           uint32_t channels, IAudioMediaType** suggestion) {
  const UNCOMPRESSEDAUDIOFORMAT format = com::FloatFormat(
      frames_per_second, channels, channels == base.dwSamplesPerFrame ? base.dwChannelMask : 0);
  // The built format is tested again, so a rate outside 8,000..192,000 Hz or more than 32 channels
  // is refused rather than suggested.
  if (!IsSupportedFloatFormat(format)) return APOERR_FORMAT_NOT_SUPPORTED;
  return CreateAudioMediaTypeFromUncompressedAudioFormat(&format, suggestion);
}

}  // namespace pelwark::windows_apo
