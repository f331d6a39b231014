#include "capture_directory.h"

namespace pelwark {

std::wstring CaptureDirectoryOverride;

const wchar_t kDefaultCaptureDirectory[] = L"C:\\ProgramData\\Pelwark\\wav";

std::wstring ResolveCaptureDirectory(ServiceFiles& files) {
    if (!CaptureDirectoryOverride.empty()) return CaptureDirectoryOverride;
    std::wstring value;
    if (files.ReadCaptureDirectorySetting(value) && !value.empty()) return value;
    return kDefaultCaptureDirectory;
}

}  // namespace pelwark
