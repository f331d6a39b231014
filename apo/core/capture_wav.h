// WAV files of the capture taps: 32-bit IEEE float, 44-byte header.
#ifndef PELWARK_APO_CAPTURE_WAV_H
#define PELWARK_APO_CAPTURE_WAV_H

#include <array>
#include <cstdint>
#include <string>

#include "capture_recorder.h"

namespace pelwark::windows_apo {

class OutputFile;

constexpr size_t kWavHeaderBytes = 44;

std::array<uint8_t, kWavHeaderBytes> MakeFloatWavHeader(uint32_t channels, uint32_t sample_rate, uint32_t frames);

// Writes in pieces of at most 1 MiB; false when a write fails or takes nothing.
bool WriteAllBytes(OutputFile& file, const void* bytes, uint64_t count);

// False with a message when the snapshot is empty or the file cannot be written.
bool WriteCaptureWav(const CaptureRecorder& recorder, const std::wstring& path, CaptureTap tap,
                     const CaptureSnapshot& snapshot, std::string& message);

}  // namespace pelwark::windows_apo

#endif
