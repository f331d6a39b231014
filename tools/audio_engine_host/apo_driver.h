// Drives one effect object of an effect library the way the Windows audio engine does:
// class object, Initialize, format negotiation, lock, real-time processing, unlock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apo_interfaces.h"

namespace pelwark::host {

class ApoDriver {
 public:
  ApoDriver() = default;
  ~ApoDriver();
  ApoDriver(const ApoDriver&) = delete;
  ApoDriver& operator=(const ApoDriver&) = delete;

  bool Load(const std::wstring& library_path, std::wstring& message);
  HRESULT Create(const CLSID& clsid);
  // An init structure of data_size bytes (20, 56, 80 or 88) for this class and mode.
  HRESULT Initialize(const CLSID& clsid, uint32_t data_size, const GUID& mode);
  // Float32 at the rate and channels, asked for input and then output (with the input as
  // the opposite format), as the audio engine does before it locks.
  HRESULT Negotiate(uint32_t sample_rate, uint32_t channels);
  HRESULT Lock(uint32_t sample_rate, uint32_t channels, uint32_t max_frames);
  HNSTIME Latency();
  std::wstring FriendlyName();
  // One block through APOProcess; returns the output's buffer flags.
  uint32_t Process(const float* input, float* output, uint32_t frames, bool silent);
  HRESULT Unlock();
  void ReleaseObject();
  // The library's DllCanUnloadNow; E_FAIL when it is not loaded.
  HRESULT CanUnloadNow();

 private:
  HMODULE library_ = nullptr;
  IAudioProcessingObject* apo_ = nullptr;
  IAudioProcessingObjectRT* rt_ = nullptr;
  IAudioProcessingObjectConfiguration* config_ = nullptr;
  IAudioMediaType* format_ = nullptr;
  uint32_t channels_ = 0;
  uint32_t max_frames_ = 0;
  std::vector<float> input_buffer_;
  std::vector<float> output_buffer_;
};

}  // namespace pelwark::host
