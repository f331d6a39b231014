// Where the render effect's capture export lands (its four files: capture_files.h).
#pragma once

#include <string>

#include "capture_files.h"
#include "service_files.h"

namespace pelwark {

// Set by start-up from --capture-directory before the first request; used when not empty.
extern std::wstring CaptureDirectoryOverride;

extern const wchar_t kDefaultCaptureDirectory[];

// The override, else the registry value, else the built-in directory. An empty registry value
// gives the built-in directory too, where the effect writes in that case.
std::wstring ResolveCaptureDirectory(ServiceFiles& files);

}  // namespace pelwark
