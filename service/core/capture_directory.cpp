#include "capture_directory.h"

namespace pelwark {

std::wstring CaptureDirectoryOverride;

const wchar_t kDefaultCaptureDirectory[] = L"C:\\ProgramData\\Pelwark\\wav";

const std::array<const char*, 4> kCaptureFileNames = {
    "capture-1-host-in.wav",
    "capture-2-algorithm-in.wav",
    "capture-3-algorithm-out.wav",
    "capture-4-host-out.wav",
};

std::wstring ResolveCaptureDirectory(ServiceFiles& files) {
    if (!CaptureDirectoryOverride.empty()) return CaptureDirectoryOverride;
    std::wstring value;
    if (files.ReadCaptureDirectorySetting(value) && !value.empty()) return value;
    return kDefaultCaptureDirectory;
}

}  // namespace pelwark
