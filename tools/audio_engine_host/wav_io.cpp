/*
 * Reads RIFF/WAVE files into interleaved floats and writes 32-bit float WAV files. ReadWav loads
 * the whole file, walks its chunks for the format and data, and converts each sample through
 * SampleToFloat. FloatWavWriter writes a zeroed header on Open, appends raw floats on Write while
 * counting bytes, and on Close seeks back and writes the real header with that count.
 */
#include "wav_io.h"

#include <cstring>

namespace pelwark::host {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// 12 bytes of RIFF header, 8 plus 18 of fmt chunk, then the 8-byte data chunk header.
constexpr size_t kFloatHeaderBytes = 46;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool ReadWhole(const std::wstring& path, std::vector<uint8_t>& bytes) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

float SampleToFloat(const uint8_t* p, uint16_t format, uint16_t bits) {
  if (format == kFormatFloat) {
    float value;
    std::memcpy(&value, p, sizeof(value));
    return value;
  }
  switch (bits) {
    case 16: return static_cast<int16_t>(Le16(p)) / 32768.0f;
    case 24: {
      // Sign extension of 24-bit samples: bytes FF FF FF give 0xFFFFFF, which has bit 23 set and
      // becomes -1.
      int32_t value = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
      if (value & 0x800000) value -= 0x1000000;
      return static_cast<float>(value / 8388608.0);
    }
    // Reached only for 32-bit PCM, since ReadWav accepts no other PCM depth.
    default: return static_cast<float>(static_cast<int32_t>(Le32(p)) / 2147483648.0);
  }
}

}  // namespace

bool ReadWav(const std::wstring& path, WavAudio& audio, std::wstring& message) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, bytes)) {
    message = L"cannot read " + path;
    return false;
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    message = L"not a RIFF/WAVE file: " + path;
    return false;
  }
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t data_bytes = 0;
  size_t offset = 12;
  // Chunks are walked in order; a later fmt or data chunk replaces an earlier one.
  while (offset + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + offset;
    const size_t size = Le32(chunk + 4);
    const size_t body = offset + 8;
    const size_t available = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
      format = Le16(chunk + 8);
      channels = Le16(chunk + 10);
      rate = Le32(chunk + 12);
      // Bits per sample sit at byte 14 of the fmt body, after the block alignment.
      bits = Le16(chunk + 22);
      if (format == kFormatExtensible && size >= 40 && available >= 40) {
        format = Le16(chunk + 32);  // first two bytes of the sub-format GUID
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = chunk + 8;
      // A data chunk that claims more bytes than the file holds is cut to what is present.
      data_bytes = size < available ? size : available;
    }
    // Chunks of odd size are followed by one pad byte, which is skipped.
    offset = body + size + (size & 1);
  }
  const bool known = (format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32)) ||
                     (format == kFormatFloat && bits == 32);
  if (!known || channels == 0 || rate == 0 || data == nullptr) {
    message = L"unsupported WAV format (PCM 16/24/32-bit or 32-bit float expected): " + path;
    return false;
  }
  const size_t sample_bytes = bits / 8;
  // Rounds down to whole frames: 10 data bytes of 16-bit stereo give 5 samples, 2 frames, so 4
  // samples.
  const size_t count = data_bytes / sample_bytes / channels * channels;
  audio.sample_rate = rate;
  audio.channels = channels;
  audio.samples.resize(count);
  for (size_t i = 0; i < count; ++i) {
    audio.samples[i] = SampleToFloat(data + i * sample_bytes, format, bits);
  }
  return true;
}

FloatWavWriter::~FloatWavWriter() { Close(); }

bool FloatWavWriter::Open(const std::wstring& path, uint32_t sample_rate, uint32_t channels,
                          std::wstring& message) {
  Close();
  file_ = _wfopen(path.c_str(), L"wb");
  if (file_ == nullptr) {
    message = L"cannot create " + path;
    return false;
  }
  sample_rate_ = sample_rate;
  channels_ = channels;
  data_bytes_ = 0;
  failed_ = false;
  uint8_t header[kFloatHeaderBytes] = {};
  // A zero-filled placeholder holds the header's place until Close knows the data size.
  failed_ = std::fwrite(header, 1, sizeof(header), file_) != sizeof(header);
  return !failed_;
}

bool FloatWavWriter::Write(const float* samples, size_t count) {
  if (file_ == nullptr || failed_) return false;
  failed_ = std::fwrite(samples, sizeof(float), count, file_) != count;
  // Counts bytes in the data chunk for the header written by Close.
  data_bytes_ += count * sizeof(float);
  return !failed_;
}

bool FloatWavWriter::Close() {
  if (file_ == nullptr) return true;
  const uint32_t data = data_bytes_ > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(data_bytes_);
  uint8_t header[kFloatHeaderBytes] = {};
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, kFloatHeaderBytes - 8 + data);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 18);  // a non-PCM fmt chunk carries its (empty) extension size
  Put16(header + 20, kFormatFloat);
  Put16(header + 22, channels_);
  Put32(header + 24, sample_rate_);
  // Byte rate: 48000 Hz stereo gives 48000 times 2 times 4, which is 384000 bytes per second.
  Put32(header + 28, sample_rate_ * channels_ * 4);
  Put16(header + 32, channels_ * 4);
  Put16(header + 34, 32);
  Put16(header + 36, 0);
  std::memcpy(header + 38, "data", 4);
  Put32(header + 42, data);
  // The header is rewritten only when no earlier write failed; otherwise the placeholder stays and
  // Close returns false.
  bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(header, 1, sizeof(header), file_) == sizeof(header);
  ok = std::fclose(file_) == 0 && ok;
  // Cleared so that a later Close, as from the destructor, returns true without touching the file.
  file_ = nullptr;
  return ok;
}

}  // namespace pelwark::host
