#include "engine_version_win.h"

#include <windows.h>

#include "executable_directory_win.h"
#include "regular_file_win.h"
#include "windows_path.h"

namespace pelwark {

namespace {

using GetVersionFunction = void (*)(int*, int*, int*);

}  // namespace

std::string ProbeEngineVersion() {
    const std::wstring directory = ExecutableDirectory();
    if (directory.empty()) return "unknown";
    const std::wstring path = JoinWindowsPath(directory, L"nrx.dll");

    if (!IsRegularFile(path)) return "not found";
    HMODULE engine = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (engine == nullptr) return "unavailable";
    const auto get_version =
        reinterpret_cast<GetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(engine, "nrx_get_version")));
    std::string text = "unknown";
    if (get_version != nullptr) {
        int major = 0, minor = 0, patch = 0;
        get_version(&major, &minor, &patch);
        text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
    FreeLibrary(engine);
    return text;
}

}  // namespace pelwark
