/*
 * Implements the shared part of an audio processing object: a copy of the registration record, the
 * cached input channel count, and the lock/unlock cycle. LockForProcess validates the connections
 * through the overridable ValidateAndCacheConnectionInfo. That method asks the object's own format
 * negotiation about each connection and caches the first input's channel count. Only then is the
 * object marked locked, and one critical section serializes lock and unlock.
 */
#include "base_audio_processing_object.h"

#include <cstddef>
#include <cstring>

namespace pelwark::com {
namespace {

// Asks one negotiation for a format and accepts only an unchanged S_OK.
template <class Negotiate>
HRESULT CheckFormat(Negotiate negotiate, IAudioMediaType* format) {
  // The negotiation may hand back a proposed format even on success; it is released here because
  // only the verdict is used.
  IAudioMediaType* supported = nullptr;
  const HRESULT hr = negotiate(format, &supported);
  if (supported != nullptr) supported->Release();
  if (FAILED(hr)) return hr;
  // Any other success code, such as S_FALSE for a format the object would change, counts as
  // unsupported.
  return hr == S_OK ? S_OK : APOERR_FORMAT_NOT_SUPPORTED;
}

class CriticalSectionHold {
 public:
  explicit CriticalSectionHold(CRITICAL_SECTION* section) : section_(section) {
    EnterCriticalSection(section_);
  }
  ~CriticalSectionHold() { LeaveCriticalSection(section_); }
  CriticalSectionHold(const CriticalSectionHold&) = delete;
  CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace

BaseAudioProcessingObject::BaseAudioProcessingObject(const APO_REG_PROPERTIES* registration)
    : registration_(registration) {
  InitializeCriticalSection(&lock_guard_);
}

BaseAudioProcessingObject::~BaseAudioProcessingObject() { DeleteCriticalSection(&lock_guard_); }

HRESULT STDMETHODCALLTYPE BaseAudioProcessingObject::Reset() { return S_OK; }

HRESULT STDMETHODCALLTYPE BaseAudioProcessingObject::GetRegistrationProperties(
    APO_REG_PROPERTIES** props) {
  if (props == nullptr) return E_POINTER;
  *props = nullptr;
  if (registration_ == nullptr) return E_FAIL;
  // The record carries as many interface ids as it says, not just the declared one.
  const UINT32 interfaces =
      registration_->u32NumAPOInterfaces == 0 ? 1 : registration_->u32NumAPOInterfaces;
  // The size is the header plus the real list of ids. A record declaring 3 interfaces copies three
  // IIDs, and one declaring 0 still copies the single IID built into the struct.
  const size_t bytes = offsetof(APO_REG_PROPERTIES, iidAPOInterfaceList) + interfaces * sizeof(IID);
  // Allocated with the COM task allocator, so the caller releases it with CoTaskMemFree.
  auto* copy = static_cast<APO_REG_PROPERTIES*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, registration_, bytes);
  *props = copy;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseAudioProcessingObject::GetInputChannelCount(UINT32* count) {
  // The initialized check comes first, so a null pointer on an uninitialized object still reports
  // APOERR_NOT_INITIALIZED. Before the first successful lock, the count is 0.
  if (!is_initialized_) return APOERR_NOT_INITIALIZED;
  if (count == nullptr) return E_POINTER;
  *count = samples_per_frame_;
  return S_OK;
}

UINT32 STDMETHODCALLTYPE BaseAudioProcessingObject::CalcInputFrames(UINT32 outputFrameCount) {
  return outputFrameCount;
}

UINT32 STDMETHODCALLTYPE BaseAudioProcessingObject::CalcOutputFrames(UINT32 inputFrameCount) {
  return inputFrameCount;
}

HRESULT STDMETHODCALLTYPE BaseAudioProcessingObject::LockForProcess(
    UINT32 inputCount, APO_CONNECTION_DESCRIPTOR** inputs, UINT32 outputCount,
    APO_CONNECTION_DESCRIPTOR** outputs) {
  CriticalSectionHold hold(&lock_guard_);
  if (is_locked_) return APOERR_APO_LOCKED;
  if (!is_initialized_) return APOERR_NOT_INITIALIZED;
  const HRESULT hr = ValidateAndCacheConnectionInfo(inputCount, inputs, outputCount, outputs);
  if (FAILED(hr)) return hr;
  // Set only after validation passed, so a failed lock leaves the object unlocked and it can be
  // locked again.
  is_locked_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseAudioProcessingObject::UnlockForProcess() {
  CriticalSectionHold hold(&lock_guard_);
  // The cached channel count is kept; the next lock overwrites it.
  if (!is_locked_) return APOERR_NOT_LOCKED;
  is_locked_ = false;
  return S_OK;
}

HRESULT BaseAudioProcessingObject::ValidateAndCacheConnectionInfo(
    UINT32 inputCount, APO_CONNECTION_DESCRIPTOR** inputs, UINT32 outputCount,
    APO_CONNECTION_DESCRIPTOR** outputs) {
  if (registration_ == nullptr) return E_FAIL;
  // Counts outside the registered minimum and maximum fail before any descriptor pointer is read.
  if (inputCount < registration_->u32MinInputConnections ||
      inputCount > registration_->u32MaxInputConnections ||
      outputCount < registration_->u32MinOutputConnections ||
      outputCount > registration_->u32MaxOutputConnections) {
    return APOERR_NUM_CONNECTIONS_INVALID;
  }
  if ((inputCount > 0 && inputs == nullptr) || (outputCount > 0 && outputs == nullptr)) {
    return E_POINTER;
  }
  // Holds the largest u32MaxFrameCount over all inputs, which is used below to check the outputs'
  // room.
  UINT32 largest_input = 0;
  for (UINT32 i = 0; i < inputCount; ++i) {
    if (inputs[i] == nullptr || inputs[i]->pFormat == nullptr) return E_POINTER;
    const HRESULT hr = CheckFormat(
        [this](IAudioMediaType* format, IAudioMediaType** supported) {
          return IsInputFormatSupported(nullptr, format, supported);
        },
        inputs[i]->pFormat);
    if (FAILED(hr)) return hr;
    if (inputs[i]->u32MaxFrameCount > largest_input) largest_input = inputs[i]->u32MaxFrameCount;
  }
  for (UINT32 i = 0; i < outputCount; ++i) {
    if (outputs[i] == nullptr || outputs[i]->pFormat == nullptr) return E_POINTER;
    const HRESULT hr = CheckFormat(
        [this](IAudioMediaType* format, IAudioMediaType** supported) {
          return IsOutputFormatSupported(nullptr, format, supported);
        },
        outputs[i]->pFormat);
    if (FAILED(hr)) return hr;
    // A block of the largest input must fit every output buffer.
    if (outputs[i]->u32MaxFrameCount < CalcOutputFrames(largest_input)) {
      // Example: inputs of 480 and 960 frames need each output to hold CalcOutputFrames(960),
      // which is 960 with the base identity, so a 480-frame output fails here.
      return APOERR_INVALID_OUTPUT_MAXFRAMECOUNT;
    }
  }
  UINT32 channels = 0;
  // With no inputs the count is 0; otherwise it comes from the first input only.
  if (inputCount > 0) {
    UNCOMPRESSEDAUDIOFORMAT format{};
    const HRESULT hr = inputs[0]->pFormat->GetUncompressedAudioFormat(&format);
    if (FAILED(hr)) return hr;
    channels = format.dwSamplesPerFrame;
  }
  // Written only after every check passed, so a failed validation leaves the previous count in
  // place.
  samples_per_frame_ = channels;
  return S_OK;
}

}  // namespace pelwark::com
