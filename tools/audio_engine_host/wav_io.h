// WAV files for the stand-in host: PCM 16/24/32-bit or 32-bit float in, 32-bit float out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelwark::host {

struct WavAudio {
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  std::vector<float> samples;  // interleaved
};

bool ReadWav(const std::wstring& path, WavAudio& audio, std::wstring& message);

// Streams interleaved float blocks to a file; the header's sizes are set by Close.
class FloatWavWriter {
 public:
  FloatWavWriter() = default;
  ~FloatWavWriter();
  FloatWavWriter(const FloatWavWriter&) = delete;
  FloatWavWriter& operator=(const FloatWavWriter&) = delete;

  bool Open(const std::wstring& path, uint32_t sample_rate, uint32_t channels,
            std::wstring& message);
  bool Write(const float* samples, size_t count);
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  uint32_t sample_rate_ = 0;
  uint32_t channels_ = 0;
  uint64_t data_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace pelwark::host
