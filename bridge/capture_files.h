// The files a capture export leaves in the capture directory, one per capture point in tap order
// (host in, engine in, engine out, host out): the effect writes them, the control service zips them.
#pragma once

#include <array>

namespace pelwark {

inline constexpr std::array<const char*, 4> kCaptureFileNames = {
    "capture-1-host-in.wav",
    "capture-2-algorithm-in.wav",
    "capture-3-algorithm-out.wav",
    "capture-4-host-out.wav",
};

}  // namespace pelwark
