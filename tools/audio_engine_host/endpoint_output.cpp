#include "endpoint_output.h"

#include <cstring>

#include "com_release.h"
#include "hold_helpers.h"

namespace pelwark::host {
namespace {

constexpr REFERENCE_TIME kBufferDuration = 1000000;  // 100 ms

bool IsFloat32(const WAVEFORMATEX* format) {
  return format->wBitsPerSample == 32 && endpoint_hold::MixFormatIsFloat(format);
}

std::wstring Failure(const wchar_t* step, HRESULT hr) {
  wchar_t text[32];
  swprintf(text, 32, L"0x%08lX", static_cast<unsigned long>(hr));
  return std::wstring(step) + L" failed (" + text + L")";
}

}  // namespace

EndpointOutput::~EndpointOutput() { Close(); }

bool EndpointOutput::Open(const std::wstring& endpoint, std::wstring& message) {
  Close();
  IMMDeviceEnumerator* enumerator = nullptr;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) {
    message = Failure(L"creating the device enumerator", hr);
    return false;
  }
  IMMDevice* device = nullptr;
  if (endpoint.empty() || endpoint == L"default") {
    hr = enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device);
  } else {
    hr = enumerator->GetDevice(endpoint.c_str(), &device);
  }
  enumerator->Release();
  if (FAILED(hr)) {
    message = Failure(L"finding the render endpoint", hr);
    return false;
  }
  LPWSTR id = nullptr;
  if (SUCCEEDED(device->GetId(&id)) && id != nullptr) {
    id_ = id;
    CoTaskMemFree(id);
  }
  hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                        reinterpret_cast<void**>(&client_));
  device->Release();
  if (FAILED(hr)) {
    message = Failure(L"activating the audio client", hr);
    return false;
  }
  WAVEFORMATEX* format = nullptr;
  hr = client_->GetMixFormat(&format);
  if (FAILED(hr) || format == nullptr) {
    message = Failure(L"reading the mix format", hr);
    return false;
  }
  const bool is_float = IsFloat32(format);
  sample_rate_ = format->nSamplesPerSec;
  channels_ = format->nChannels;
  if (is_float) {
    hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kBufferDuration, 0, format, nullptr);
  }
  CoTaskMemFree(format);
  if (!is_float) {
    message = L"the endpoint's mix format is not 32-bit float";
    return false;
  }
  if (FAILED(hr)) {
    message = Failure(L"initializing the audio client", hr);
    return false;
  }
  UINT32 frames = 0;
  hr = client_->GetBufferSize(&frames);
  if (SUCCEEDED(hr)) {
    buffer_frames_ = frames;
    hr = client_->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render_));
  }
  if (FAILED(hr)) {
    message = Failure(L"preparing the render client", hr);
    return false;
  }
  return true;
}

bool EndpointOutput::Write(const float* samples, uint32_t frames, const std::atomic<bool>& stop) {
  if (render_ == nullptr || frames > buffer_frames_) return false;
  for (;;) {
    if (stop.load()) return false;
    UINT32 padding = 0;
    if (FAILED(client_->GetCurrentPadding(&padding))) return false;
    if (buffer_frames_ - padding >= frames) break;
    Sleep(2);
  }
  BYTE* data = nullptr;
  if (FAILED(render_->GetBuffer(frames, &data)) || data == nullptr) return false;
  std::memcpy(data, samples, static_cast<size_t>(frames) * channels_ * sizeof(float));
  if (FAILED(render_->ReleaseBuffer(frames, 0))) return false;
  // Start once the first block is queued, so the device does not begin on an empty buffer.
  if (!started_) started_ = SUCCEEDED(client_->Start());
  return true;
}

void EndpointOutput::Close() {
  if (client_ != nullptr && started_) client_->Stop();
  started_ = false;
  ReleaseAndClear(render_);
  ReleaseAndClear(client_);
}

}  // namespace pelwark::host
