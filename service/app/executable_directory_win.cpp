#include "executable_directory_win.h"

#include <windows.h>

#include "windows_path.h"

namespace pelwark {

std::wstring ExecutableDirectory() {
    wchar_t exe[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return RemoveLastWindowsPathElement(exe);
}

}  // namespace pelwark
