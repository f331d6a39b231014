#include "endpoint_road.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "apo_driver.h"
#include "endpoint_binding.h"
#include "endpoint_output.h"
#include "pelwark_clsids.h"
#include "signal_source.h"
#include "text_encoding.h"
#include "wav_io.h"

namespace pelwark::host {
namespace {

// The library path of the class's COM registration (InprocServer32), as COM would load it.
bool RegisteredLibraryPath(const CLSID& clsid, std::wstring& path) {
  wchar_t clsid_text[40] = {};
  if (StringFromGUID2(clsid, clsid_text, 40) == 0) return false;
  const std::wstring key = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + clsid_text + L"\\InprocServer32";
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, value, &size) != ERROR_SUCCESS) {
    return false;
  }
  path = value;
  return !path.empty();
}

// Loads, initializes, negotiates and locks the render effect; false leaves the road without it.
bool StartEffect(ApoDriver& driver, const HostOptions& options, uint32_t rate, uint32_t channels,
                 std::wstring& message) {
  std::wstring path = options.apo_path;
  if (path.empty() && !RegisteredLibraryPath(windows_apo::CLSID_PelwarkRenderApo, path)) {
    message = L"the render effect class is not registered";
    return false;
  }
  if (!driver.Load(path, message)) return false;
  const CLSID& clsid = windows_apo::CLSID_PelwarkRenderApo;
  HRESULT hr = driver.Create(clsid);
  if (SUCCEEDED(hr)) hr = driver.Initialize(clsid, options.init_size, AUDIO_SIGNALPROCESSINGMODE_DEFAULT);
  if (SUCCEEDED(hr)) hr = driver.Negotiate(rate, channels);
  if (SUCCEEDED(hr)) hr = driver.Lock(rate, channels, options.block_frames);
  if (FAILED(hr)) {
    wchar_t text[48];
    swprintf(text, 48, L"the effect refused to start (0x%08lX)", static_cast<unsigned long>(hr));
    message = text;
    return false;
  }
  return true;
}

}  // namespace

int PlayOnEndpoint(const HostOptions& options, const std::atomic<bool>& stop, std::FILE* out,
                   std::FILE* err) {
  EndpointOutput output;
  std::wstring message;
  if (!output.Open(options.endpoint, message)) {
    std::fwprintf(err, L"%ls\n", message.c_str());
    return 1;
  }
  const uint32_t rate = output.SampleRate();
  const uint32_t channels = output.Channels();
  std::fprintf(out, "endpoint=%ls\nendpoint_rate=%u\nendpoint_channels=%u\n", output.Id().c_str(), rate,
              channels);

  WavAudio wav;
  if (!options.input_path.empty()) {
    if (!ReadWav(options.input_path, wav, message)) {
      std::fwprintf(err, L"%ls\n", message.c_str());
      return 1;
    }
    if (wav.sample_rate != rate || wav.channels != channels || wav.samples.empty()) {
      std::fwprintf(err, L"the input does not match the endpoint's %u Hz, %u channels\n", rate,
                    channels);
      return 1;
    }
  }

  bool bound = true;
  if (options.when_bound) {
    EndpointBindResult binding;
    GetEndpointBindingStatus(WideToUtf8Strict(output.Id()), binding);
    bound = binding.bound;
    std::fprintf(out, "endpoint_bound=%d\n", bound ? 1 : 0);
  }
  ApoDriver driver;
  bool effect = false;
  if (bound) {
    effect = StartEffect(driver, options, rate, channels, message);
    if (!effect) std::fwprintf(err, L"%ls; playing without it\n", message.c_str());
  }
  std::fprintf(out, "effect_loaded=%d\n", effect ? 1 : 0);
  std::fflush(out);
  std::fflush(err);

  const uint32_t block = options.block_frames;
  std::vector<float> input(static_cast<size_t>(block) * channels);
  std::vector<float> processed(input.size());
  SignalSource signal(options.signal, rate, channels, options.tone_hz, options.level);
  size_t wav_position = 0;
  // --seconds 0 plays until stopped.
  const uint64_t limit_blocks =
      options.seconds > 0.0 ? static_cast<uint64_t>(std::ceil(options.seconds * rate / block)) : 0;
  uint64_t blocks = 0;
  bool playing = true;
  while (playing && !stop.load() && (limit_blocks == 0 || blocks < limit_blocks)) {
    if (wav.samples.empty()) {
      signal.Fill(input.data(), block);
    } else {
      for (float& sample : input) {  // the file plays in a loop
        sample = wav.samples[wav_position];
        wav_position = (wav_position + 1) % wav.samples.size();
      }
    }
    const float* samples = input.data();
    if (effect) {
      driver.Process(input.data(), processed.data(), block, false);
      samples = processed.data();
    }
    playing = output.Write(samples, block, stop);
    ++blocks;
  }
  output.Close();
  if (effect) {
    driver.Unlock();
    driver.ReleaseObject();
  }
  std::fprintf(out, "blocks=%llu\n", static_cast<unsigned long long>(blocks));
  std::fflush(out);
  return playing || stop.load() ? 0 : 1;  // a stop while waiting for room is no failure
}

}  // namespace pelwark::host
