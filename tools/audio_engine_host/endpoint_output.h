// One render endpoint opened in shared mode with its own mix format, fed block by block, as the
// audio engine feeds the device it renders to.
#pragma once

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace pelwark::host {

class EndpointOutput {
 public:
  EndpointOutput() = default;
  ~EndpointOutput();
  EndpointOutput(const EndpointOutput&) = delete;
  EndpointOutput& operator=(const EndpointOutput&) = delete;

  // "default" (or empty) opens the Windows default render endpoint. The mix format must be
  // 32-bit float. The caller has joined COM.
  bool Open(const std::wstring& endpoint, std::wstring& message);
  const std::wstring& Id() const { return id_; }
  uint32_t SampleRate() const { return sample_rate_; }
  uint32_t Channels() const { return channels_; }

  // Waits for room, then queues the frames; false when the device fails or stop is set first.
  bool Write(const float* samples, uint32_t frames, const std::atomic<bool>& stop);
  void Close();

 private:
  IAudioClient* client_ = nullptr;
  IAudioRenderClient* render_ = nullptr;
  std::wstring id_;
  uint32_t sample_rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t buffer_frames_ = 0;
  bool started_ = false;
};

}  // namespace pelwark::host
