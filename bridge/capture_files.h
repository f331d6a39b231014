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

// Before it posts an export, the control service renames a complete export on offer to these
// names plus this suffix, so that only the new export's files count as ready; the effect deletes
// the renamed files when its export succeeds and renames them back when it fails, so a failed
// export never loses the one that was there.
inline constexpr char kSetAsideCaptureSuffix[] = ".previous";

}  // namespace pelwark
