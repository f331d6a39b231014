/*
 * Maps preset names to "<name>.json" files in a resolved directory, and wraps the ServiceFiles
 * calls that list, read, write and delete them.
 */
#include "preset_store.h"

#include "capture_directory.h"
#include "json_writer.h"
#include "text_encoding.h"
#include "windows_path.h"

namespace pelwark {

// Holds no path unless start-up sets one, and then replaces the derived directory entirely.
std::wstring PresetDirectoryOverride;

namespace {

constexpr std::wstring_view kPresetExtension = L".json";

}  // namespace

std::wstring ResolvePresetDirectory(ServiceFiles& files) {
    if (!PresetDirectoryOverride.empty()) return PresetDirectoryOverride;
    // Drops the capture directory's last element and joins "presets", so C:\x\captures gives
    // C:\x\presets.
    return JoinWindowsPath(RemoveLastWindowsPathElement(ResolveCaptureDirectory(files)), L"presets");
}

std::wstring PresetFilePath(const std::wstring& dir, std::string_view name) {
    std::wstring file;
    // The conversion result goes unchecked, because callers pass only names that passed
    // IsValidPresetName, which requires that conversion to succeed.
    TryUtf8ToWide(name, file);
    file.append(kPresetExtension);
    return JoinWindowsPath(dir, file);
}

std::vector<std::string> ListPresetNames(ServiceFiles& files, const std::wstring& dir) {
    std::vector<std::wstring> entries;
    std::vector<std::string> names;
    if (!files.ListRegularFiles(dir, entries)) return names;
    for (const std::wstring& entry : entries) {
        // Requiring more than the extension's length skips a file named just ".json", which would
        // list an empty name.
        if (entry.size() <= kPresetExtension.size()) continue;
        const size_t stem = entry.size() - kPresetExtension.size();
        if (std::wstring_view(entry).substr(stem) != kPresetExtension) continue;
        names.push_back(WideToUtf8(std::wstring_view(entry).substr(0, stem)));
    }
    return names;
}

std::string PresetListJson(const std::vector<std::string>& names) {
    std::string out;
    JsonWriter json(out);
    json.BeginObject();
    json.StringArray("presets", names);
    json.EndObject();
    return out;
}

bool ReadPresetFile(ServiceFiles& files, const std::wstring& path, std::string& document) {
    document.clear();
    // Any result but Ok, an oversized file included, clears document, so the caller never sees
    // partial bytes.
    if (files.ReadSmallFile(path, kMaxPresetFileBytes, document) != FileResult::Ok) {
        document.clear();
        return false;
    }
    // A readable but empty file counts as no preset.
    return !document.empty();
}

bool WritePresetFile(ServiceFiles& files, const std::wstring& dir, const std::wstring& path,
                     std::string_view document) {
    files.CreateDirectories(dir);  // a failure shows when the file cannot be written
    return files.ReplaceFileContents(path, document);
}

FileResult DeletePresetFile(ServiceFiles& files, const std::wstring& path) {
    return files.RemoveEntry(path);
}

}  // namespace pelwark
