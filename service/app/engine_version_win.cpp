#include "engine_version_win.h"

#include <windows.h>

#include "file_handle_win.h"
#include "windows_path.h"

namespace pelwark {

namespace {

using GetVersionFunction = void (*)(int*, int*, int*);

}  // namespace

std::string ProbeEngineVersion() {
    wchar_t exe[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "unknown";
    const std::wstring path = JoinWindowsPath(RemoveLastWindowsPathElement(exe), L"nrx.dll");

    // Opening follows links; a directory does not count.
    ScopedFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "not found";
    }
    file.Close();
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
