#include "capture_wav.h"

#include "file_access.h"

namespace pelwark::windows_apo {

namespace {

void PutU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutTag(uint8_t* at, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(tag[i]);
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> MakeFloatWavHeader(uint32_t channels, uint32_t sample_rate, uint32_t frames) {
    const uint32_t data_bytes = frames * channels * 4;
    std::array<uint8_t, kWavHeaderBytes> header{};
    uint8_t* h = header.data();
    PutTag(h + 0, "RIFF");
    PutU32(h + 4, data_bytes + 36);
    PutTag(h + 8, "WAVE");
    PutTag(h + 12, "fmt ");
    PutU32(h + 16, 16);
    PutU16(h + 20, 3);  // IEEE float
    PutU16(h + 22, channels);
    PutU32(h + 24, sample_rate);
    PutU32(h + 28, sample_rate * channels * 4);
    PutU16(h + 32, channels * 4);
    PutU16(h + 34, 32);
    PutTag(h + 36, "data");
    PutU32(h + 40, data_bytes);
    return header;
}

bool WriteAllBytes(OutputFile& file, const void* bytes, uint64_t count) {
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const uint32_t piece = count > (1u << 20) ? (1u << 20) : static_cast<uint32_t>(count);
        uint32_t written = 0;
        if (!file.WriteSome(next, piece, written) || written == 0) return false;
        next += written;
        count -= written;
    }
    return true;
}

bool WriteCaptureWav(const CaptureRecorder& recorder, const std::wstring& path, CaptureTap tap,
                     const CaptureSnapshot& snapshot, std::string& message) {
    if (snapshot.frames == 0) {
        message = "nothing has been captured on this tap";
        return false;
    }
    const uint32_t channels = recorder.Channels();
    const auto header = MakeFloatWavHeader(channels, recorder.TapSampleRate(tap), snapshot.frames);
    OutputFile file;
    uint32_t error = 0;
    if (!file.Create(path, error)) {
        message = "cannot create the capture file (error " + std::to_string(error) + ")";
        return false;
    }
    const uint64_t sample_bytes = static_cast<uint64_t>(snapshot.frames) * channels * sizeof(float);
    const bool written = WriteAllBytes(file, header.data(), header.size()) &&
                         WriteAllBytes(file, snapshot.samples.data(), sample_bytes);
    if (!file.Close() || !written) {
        message = "writing the capture file failed";
        return false;
    }
    return true;
}

}  // namespace pelwark::windows_apo
