// Our IAudioMediaType for uncompressed formats and the framework's factory function.
#pragma once

#include "apo_interfaces.h"
#include "com_object.h"

namespace pelwark::com {

// An immutable uncompressed format. The rate is kept exactly as given (a rate such as
// 48,000.005 Hz must reach format negotiation unrounded); the WAVEFORMATEX view rounds it.
class AudioMediaType : public IAudioMediaType, public ComObjectRoot {
 public:
  explicit AudioMediaType(const UNCOMPRESSEDAUDIOFORMAT& format);
  virtual ~AudioMediaType() = default;

  HRESULT InternalQueryInterface(REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) override;
  HRESULT STDMETHODCALLTYPE IsEqual(IAudioMediaType* other, DWORD* flags) override;
  const WAVEFORMATEX* STDMETHODCALLTYPE GetAudioFormat() override;
  HRESULT STDMETHODCALLTYPE GetUncompressedAudioFormat(UNCOMPRESSEDAUDIOFORMAT* format) override;

 private:
  UNCOMPRESSEDAUDIOFORMAT format_;
  WAVEFORMATEXTENSIBLE wave_format_;
};

// Interleaved 32-bit IEEE float at the given rate and channels.
UNCOMPRESSEDAUDIOFORMAT FloatFormat(float frames_per_second, DWORD channels, DWORD channel_mask);

}  // namespace pelwark::com

// Creates a media type for an uncompressed format (the framework's function of this name).
HRESULT CreateAudioMediaTypeFromUncompressedAudioFormat(const UNCOMPRESSEDAUDIOFORMAT* format,
                                                        IAudioMediaType** media_type);
