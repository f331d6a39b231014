// The EQ preset store: one "<name>.json" file per preset, holding one EQ document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "service_files.h"

namespace pelwark {

// Set by start-up from --preset-directory before the first request; used when not empty.
extern std::wstring PresetDirectoryOverride;

constexpr size_t kMaxPresetFileBytes = 1024 * 1024;

// The override, else "presets" beside the capture directory (resolved again on every call).
std::wstring ResolvePresetDirectory(ServiceFiles& files);

// dir joined with the name and ".json"; name must have passed IsValidPresetName.
std::wstring PresetFilePath(const std::wstring& dir, std::string_view name);

// Stems of the regular files in dir whose extension is exactly ".json", in enumeration order,
// as UTF-8. Empty when the directory cannot be opened.
std::vector<std::string> ListPresetNames(ServiceFiles& files, const std::wstring& dir);
// {"presets":["a","b"]}
std::string PresetListJson(const std::vector<std::string>& names);

// The stored bytes unchanged. False (no such preset) when the file is missing, unreadable,
// empty or larger than kMaxPresetFileBytes.
bool ReadPresetFile(ServiceFiles& files, const std::wstring& path, std::string& document);

// Creates the directory and its parents, then replaces the file as a whole: a failed write leaves
// an earlier preset of that name intact.
bool WritePresetFile(ServiceFiles& files, const std::wstring& dir, const std::wstring& path,
                     std::string_view document);

// Ok: removed; NotFound: there was no such file; Failed: it exists but could not be removed.
FileResult DeletePresetFile(ServiceFiles& files, const std::wstring& path);

}  // namespace pelwark
