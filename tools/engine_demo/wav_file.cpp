/*
 * Reads and writes RIFF WAV files. Reading walks the chunk list after the 12-byte RIFF header. It
 * takes format, channels, rate and bit depth from the fmt chunk, finds the data chunk, and
 * converts every frame to float stereo, copying mono into both channels. Writing builds the
 * complete little-endian 32-bit float stereo file in memory and writes it in one call.
 */
#include "wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace engine_demo {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Little-endian readers; callers check the bounds before calling them.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool read_wav(const std::string& path, StereoAudio& audio, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t data_at = 0, data_bytes = 0;
    // Each chunk is an 8-byte id and size followed by its body. A later fmt or data chunk
    // overrides an earlier one, and an fmt body under 16 bytes is ignored.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32_at(b, at + 4);
        const size_t body = at + 8;
        // Compared against the bytes left rather than body + size. This cannot overflow, since
        // body never exceeds b.size().
        if (size > b.size() - body) {
            error = path + " has a truncated chunk";
            return false;
        }
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
            format = u16_at(b, body);
            channels = u16_at(b, body + 2);
            rate = u32_at(b, body + 4);
            bits = u16_at(b, body + 14);
            // For the extensible tag, the first two bytes of the sub-format at body offset 24 give
            // the format code that is actually tested.
            if (format == kFormatExtensible && size >= 26) format = u16_at(b, body + 24);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            data_at = body;
            data_bytes = size;
        }
        // A body of odd size is followed by one pad byte.
        at = body + size + (size & 1);
    }
    const bool pcm16 = format == kFormatPcm && bits == 16;
    const bool float32 = format == kFormatFloat && bits == 32;
    // data_at stays 0 only when no data chunk was found, since every chunk body starts at byte 20
    // or later.
    if (!(pcm16 || float32) || channels < 1 || channels > 2 || data_at == 0) {
        error = path + ": only 16-bit PCM or 32-bit float WAV files with 1 or 2 channels are supported";
        return false;
    }
    const size_t bytes_per_frame = size_t{channels} * (bits / 8);
    // A trailing partial frame is dropped: for example, 10 bytes of 16-bit stereo give 2 frames.
    const size_t frames = data_bytes / bytes_per_frame;
    audio.sample_rate = rate;
    audio.interleaved.assign(frames * 2, 0.0f);
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            // For mono, both values of c read the same sample, which then fills left and right.
            const size_t at = data_at + f * bytes_per_frame + (channels == 2 ? c : 0) * (bits / 8);
            float v;
            if (pcm16) {
                // Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
                v = static_cast<int16_t>(u16_at(b, at)) / 32768.0f;
            } else {
                const uint32_t x = u32_at(b, at);
                std::memcpy(&v, &x, sizeof v);
            }
            audio.interleaved[2 * f + c] = v;
        }
    }
    return true;
}

bool write_wav(const std::string& path, const StereoAudio& audio, std::string& error) {
    const uint32_t data_bytes = static_cast<uint32_t>(audio.interleaved.size() * sizeof(float));
    std::vector<uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The 36 counts the WAVE tag, the 24-byte fmt chunk and the data chunk's 8-byte header.
    put_u32(b, 36 + data_bytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(b, 16);
    put_u16(b, kFormatFloat);
    put_u16(b, 2);
    put_u32(b, audio.sample_rate);
    // Byte rate is the rate × 2 channels × 4 bytes; the block align written next is 8.
    put_u32(b, audio.sample_rate * 8);
    put_u16(b, 8);
    put_u16(b, 32);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put_u32(b, data_bytes);
    for (float v : audio.interleaved) {
        uint32_t x;
        std::memcpy(&x, &v, sizeof x);
        put_u32(b, x);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // Closing before the check means a failure to flush is also reported as a write error.
    file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine_demo
