// Where the render effect's capture export lands, and the names of its four files.
#pragma once

#include <array>
#include <string>

#include "service_files.h"

namespace pelwark {

// Set by start-up from --capture-directory before the first request; used when not empty.
extern std::wstring CaptureDirectoryOverride;

extern const wchar_t kDefaultCaptureDirectory[];

// In tap order; every capture operation walks them in this order.
extern const std::array<const char*, 4> kCaptureFileNames;

// The override, else the registry value, else the built-in directory. An empty registry value
// gives the built-in directory too, where the effect writes in that case.
std::wstring ResolveCaptureDirectory(ServiceFiles& files);

}  // namespace pelwark
