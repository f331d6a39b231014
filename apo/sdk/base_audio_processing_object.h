// The base of an audio processing object: registration record, initialized and locked
// state, connection validation at lock time and the channel count cached then.
#pragma once

#include "apo_interfaces.h"

namespace pelwark::com {

class BaseAudioProcessingObject : public IAudioProcessingObject,
                                  public IAudioProcessingObjectRT,
                                  public IAudioProcessingObjectConfiguration {
 public:
  explicit BaseAudioProcessingObject(const APO_REG_PROPERTIES* registration);
  virtual ~BaseAudioProcessingObject();
  BaseAudioProcessingObject(const BaseAudioProcessingObject&) = delete;
  BaseAudioProcessingObject& operator=(const BaseAudioProcessingObject&) = delete;

  // IAudioProcessingObject: the derived effect supplies Initialize, GetLatency and the
  // format negotiation.
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE GetRegistrationProperties(APO_REG_PROPERTIES** props) override;
  HRESULT STDMETHODCALLTYPE GetInputChannelCount(UINT32* count) override;

  // IAudioProcessingObjectRT: neither direction changes the frame count.
  UINT32 STDMETHODCALLTYPE CalcInputFrames(UINT32 outputFrameCount) override;
  UINT32 STDMETHODCALLTYPE CalcOutputFrames(UINT32 inputFrameCount) override;

  // IAudioProcessingObjectConfiguration
  HRESULT STDMETHODCALLTYPE LockForProcess(UINT32 inputCount,
                                           APO_CONNECTION_DESCRIPTOR** inputs,
                                           UINT32 outputCount,
                                           APO_CONNECTION_DESCRIPTOR** outputs) override;
  HRESULT STDMETHODCALLTYPE UnlockForProcess() override;

 protected:
  // Counts against the registration record, a format that the object's own negotiation
  // accepts unchanged on every connection, output room for the input's largest block.
  virtual HRESULT ValidateAndCacheConnectionInfo(UINT32 inputCount,
                                                 APO_CONNECTION_DESCRIPTOR** inputs,
                                                 UINT32 outputCount,
                                                 APO_CONNECTION_DESCRIPTOR** outputs);

  const APO_REG_PROPERTIES* registration_;
  bool is_initialized_ = false;
  bool is_locked_ = false;
  UINT32 samples_per_frame_ = 0;  // of the input, cached at lock

 private:
  CRITICAL_SECTION lock_guard_;  // serializes lock and unlock
};

}  // namespace pelwark::com
