// Minimal WAV reading (16-bit PCM or 32-bit float, mono or stereo) and writing (32-bit float
// stereo), enough to run recordings through the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine_demo {

struct StereoAudio {
    uint32_t sample_rate = 0;
    std::vector<float> interleaved;  // left, right, left, right, ...
    size_t frames() const { return interleaved.size() / 2; }
};

// False with a message when the file cannot be read or holds another format.
bool read_wav(const std::string& path, StereoAudio& audio, std::string& error);
bool write_wav(const std::string& path, const StereoAudio& audio, std::string& error);

}  // namespace engine_demo
