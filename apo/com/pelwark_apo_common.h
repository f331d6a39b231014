// PelwarkApoCommon: both effects' implementation of the audio processing object
// interfaces, translating each call into operations of its ApoRuntime and into
// diagnostics in the control block.
#pragma once

#include <atomic>
#include <cstdint>

#include "apo_runtime.h"
#include "base_audio_processing_object.h"
#include "com_object.h"

namespace pelwark::windows_apo {

// Passed to the constructor and kept in kind_. Only the render kind announces FootstepEffectId and
// may load the engine library.
inline constexpr uint32_t kEffectKindRender = 1;
inline constexpr uint32_t kEffectKindCapture = 2;

// {28D7818A-57B4-4C18-ADE2-796C65B20E9E}: the system effect the render effect announces.
inline constexpr GUID FootstepEffectId = {
    0x28D7818A, 0x57B4, 0x4C18, {0xAD, 0xE2, 0x79, 0x6C, 0x65, 0xB2, 0x0E, 0x9E}};

// Its state ties the calls together. Initialize stores the mode, and LockForProcess fills
// locked_rate_ and locked_max_frames_ and configures runtime_. APOProcess reads those fields, and
// UnlockForProcess clears them.
class PelwarkApoCommon : public com::BaseAudioProcessingObject, public IAudioSystemEffects3 {
 public:
  // registration goes to the base class, and Initialize later compares its clsid. The constructor
  // also tries to attach the control bridge.
  PelwarkApoCommon(const APO_REG_PROPERTIES* registration, uint32_t kind);
  ~PelwarkApoCommon() override;

  HRESULT InternalQueryInterface(REFIID iid, void** out);

  // IAudioProcessingObject
  HRESULT STDMETHODCALLTYPE Reset() override;
  // Runtime latency frames converted to 100-ns units at the locked rate, or 0 when not locked.
  HRESULT STDMETHODCALLTYPE GetLatency(HNSTIME* time) override;
  // Refuses a second call, null or short data, a cbSize that differs from cbDataSize, and a
  // foreign class id.
  HRESULT STDMETHODCALLTYPE Initialize(UINT32 cbDataSize, BYTE* pbyData) override;
  // Both format queries forward to NegotiateFormat. S_OK accepts, S_FALSE suggests a float format,
  // and an error refuses.
  HRESULT STDMETHODCALLTYPE IsInputFormatSupported(IAudioMediaType* opposite,
                                                   IAudioMediaType* requested,
                                                   IAudioMediaType** supported) override;
  HRESULT STDMETHODCALLTYPE IsOutputFormatSupported(IAudioMediaType* opposite,
                                                    IAudioMediaType* requested,
                                                    IAudioMediaType** supported) override;
  HRESULT STDMETHODCALLTYPE GetInputChannelCount(UINT32* count) override;

  // IAudioProcessingObjectRT: the real-time entry.
  void STDMETHODCALLTYPE APOProcess(UINT32 inputCount, APO_CONNECTION_PROPERTY** inputs,
                                    UINT32 outputCount,
                                    APO_CONNECTION_PROPERTY** outputs) override;

  // IAudioProcessingObjectConfiguration
  HRESULT STDMETHODCALLTYPE LockForProcess(UINT32 inputCount,
                                           APO_CONNECTION_DESCRIPTOR** inputs,
                                           UINT32 outputCount,
                                           APO_CONNECTION_DESCRIPTOR** outputs) override;
  HRESULT STDMETHODCALLTYPE UnlockForProcess() override;

  // IAudioSystemEffects2 and 3
  HRESULT STDMETHODCALLTYPE GetEffectsList(GUID** effectIds, UINT* count,
                                           HANDLE event) override;
  HRESULT STDMETHODCALLTYPE GetControllableSystemEffectsList(AUDIO_SYSTEMEFFECT** effects,
                                                             UINT* count,
                                                             HANDLE event) override;
  HRESULT STDMETHODCALLTYPE SetAudioSystemEffectState(GUID effectId,
                                                      AUDIO_SYSTEMEFFECT_STATE state) override;

 private:
  HRESULT InitializeChecked(UINT32 cbDataSize, BYTE* pbyData);
  HRESULT LockChecked(UINT32 inputCount, APO_CONNECTION_DESCRIPTOR** inputs,
                      UINT32 outputCount, APO_CONNECTION_DESCRIPTOR** outputs);
  HRESULT NegotiateFormat(bool is_input, IAudioMediaType* opposite, IAudioMediaType* requested,
                          IAudioMediaType** supported);
  // Writes one direction's rate, channels, bit depth, container size and type into the control
  // block.
  void RecordStreamFormat(bool is_input, const UNCOMPRESSEDAUDIOFORMAT& format);
  // The runtime refused the block: the input as it came, or silence; the frames written.
  uint32_t CopyInputOrSilence(const APO_CONNECTION_PROPERTY& input,
                              const APO_CONNECTION_PROPERTY& output) const;

  // Owns the processing pipeline and the diagnostics, and is torn down by the destructor and by
  // UnlockForProcess.
  ApoRuntime runtime_;
  const uint32_t kind_;
  // The whole rate of the locked stream, 0 when not locked. It is also set just before
  // configuration, so the LockForProcess handler can tell how far locking got.
  uint32_t locked_rate_ = 0;
  // The largest block of the locked connections, 0 when not locked. The fallback copy in
  // APOProcess is clamped to it.
  uint32_t locked_max_frames_ = 0;
  // The mode bit index from the last Initialize, marked again when locking succeeds.
  std::atomic<uint32_t> processing_mode_index_{0};
};

}  // namespace pelwark::windows_apo
