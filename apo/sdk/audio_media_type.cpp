/*
 * Wraps one uncompressed audio format in a COM media type. The constructor keeps the format
 * exactly as passed and derives a WAVEFORMATEXTENSIBLE view once, rounding the rate to whole
 * hertz. GetUncompressedAudioFormat hands back the exact copy, and GetAudioFormat hands back the
 * derived view. The exported factory function builds the object through ComObject, which answers
 * queries from the one-entry interface table.
 */
#include "audio_media_type.h"

#include <cmath>
#include <cstring>

namespace pelwark::com {
namespace {

// This table ends with a null entry, and its first entry also answers IID_IUnknown in
// QueryInterfaceFromTable.
const InterfaceEntry kAudioMediaTypeInterfaces[] = {
    {&IID_IAudioMediaType, &CastToInterface<AudioMediaType, IAudioMediaType>},
    {nullptr, nullptr},
};

DWORD WholeRate(float rate) {
  // Rates that are not finite, are negative or are too large give 0 instead of an undefined
  // conversion; the bound is the largest float that still fits a DWORD.
  if (!std::isfinite(rate) || rate < 0.0f || rate > 4294967040.0f) return 0;
  // Rounds half up, so a rate of 48,000.005 Hz becomes 48,000.
  return static_cast<DWORD>(rate + 0.5f);
}

WAVEFORMATEXTENSIBLE ToWaveFormat(const UNCOMPRESSEDAUDIOFORMAT& format) {
  WAVEFORMATEXTENSIBLE wave{};
  const DWORD rate = WholeRate(format.fFramesPerSecond);
  // Bytes per frame: stereo float is 2 × 4 = 8, so at 48,000 Hz the average rate below is 384,000
  // bytes per second.
  const DWORD block_align = format.dwSamplesPerFrame * format.dwBytesPerSampleContainer;
  wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wave.Format.nChannels = static_cast<WORD>(format.dwSamplesPerFrame);
  wave.Format.nSamplesPerSec = rate;
  wave.Format.nAvgBytesPerSec = rate * block_align;
  wave.Format.nBlockAlign = static_cast<WORD>(block_align);
  wave.Format.wBitsPerSample = static_cast<WORD>(format.dwBytesPerSampleContainer * 8);
  // Counts the 22-byte extensible tail after WAVEFORMATEX, so readers of the header know the extra
  // fields are present.
  wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  wave.Samples.wValidBitsPerSample = static_cast<WORD>(format.dwValidBitsPerSample);
  wave.dwChannelMask = format.dwChannelMask;
  wave.SubFormat = format.guidFormatType;
  return wave;
}

}  // namespace

UNCOMPRESSEDAUDIOFORMAT FloatFormat(float frames_per_second, DWORD channels, DWORD channel_mask) {
  UNCOMPRESSEDAUDIOFORMAT format{};
  format.guidFormatType = kSubtypeIeeeFloat;
  format.dwSamplesPerFrame = channels;
  format.dwBytesPerSampleContainer = 4;
  format.dwValidBitsPerSample = 32;
  format.fFramesPerSecond = frames_per_second;
  format.dwChannelMask = channel_mask;
  return format;
}

AudioMediaType::AudioMediaType(const UNCOMPRESSEDAUDIOFORMAT& format)
    : format_(format), wave_format_(ToWaveFormat(format)) {}

HRESULT AudioMediaType::InternalQueryInterface(REFIID iid, void** out) {
  return QueryInterfaceFromTable(this, kAudioMediaTypeInterfaces, iid, out);
}

HRESULT STDMETHODCALLTYPE AudioMediaType::IsCompressedFormat(BOOL* compressed) {
  if (compressed == nullptr) return E_POINTER;
  *compressed = FALSE;
  return S_OK;
}

// Sets the type flag when the subtypes match and the data flag when every field matches byte for
// byte. The user-data flag is always set, so S_OK comes only for an identical format; the same
// subtype at another rate gives S_FALSE.
HRESULT STDMETHODCALLTYPE AudioMediaType::IsEqual(IAudioMediaType* other, DWORD* flags) {
  if (other == nullptr || flags == nullptr) return E_POINTER;
  *flags = 0;
  UNCOMPRESSEDAUDIOFORMAT theirs{};
  const HRESULT hr = other->GetUncompressedAudioFormat(&theirs);
  if (FAILED(hr)) return hr;
  if (IsEqualGUID(theirs.guidFormatType, format_.guidFormatType)) {
    *flags |= AUDIOMEDIATYPE_EQUAL_FORMAT_TYPES;
  }
  if (std::memcmp(&theirs, &format_, sizeof(format_)) == 0) {
    *flags |= AUDIOMEDIATYPE_EQUAL_FORMAT_DATA;
  }
  *flags |= AUDIOMEDIATYPE_EQUAL_FORMAT_USER_DATA;  // neither carries user data
  const DWORD all = AUDIOMEDIATYPE_EQUAL_FORMAT_TYPES | AUDIOMEDIATYPE_EQUAL_FORMAT_DATA |
                    AUDIOMEDIATYPE_EQUAL_FORMAT_USER_DATA;
  return *flags == all ? S_OK : S_FALSE;
}

// The pointer is into this object, so it stays valid only while the caller holds a reference.
const WAVEFORMATEX* STDMETHODCALLTYPE AudioMediaType::GetAudioFormat() {
  return &wave_format_.Format;
}

HRESULT STDMETHODCALLTYPE AudioMediaType::GetUncompressedAudioFormat(
    UNCOMPRESSEDAUDIOFORMAT* format) {
  if (format == nullptr) return E_POINTER;
  *format = format_;
  return S_OK;
}

}  // namespace pelwark::com

HRESULT CreateAudioMediaTypeFromUncompressedAudioFormat(const UNCOMPRESSEDAUDIOFORMAT* format,
                                                        IAudioMediaType** media_type) {
  // Clearing the output before the format check means every failure leaves it null.
  if (media_type == nullptr) return E_POINTER;
  *media_type = nullptr;
  if (format == nullptr) return E_POINTER;
  using pelwark::com::AudioMediaType;
  using pelwark::com::ComObject;
  // The constructor copies *format, so the caller's struct need not outlive the call; on success
  // the caller owns exactly one reference.
  return ComObject<AudioMediaType>::CreateInstance(nullptr, IID_IAudioMediaType,
                                                   reinterpret_cast<void**>(media_type),
                                                   *format);
}
