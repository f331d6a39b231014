/*
 * Reads the CaptureDirectory string from HKEY_LOCAL_MACHINE in the 64-bit registry view into a
 * fixed buffer of 260 units.
 */
#include <windows.h>

#include "service_files_win.h"

namespace pelwark {

bool ReadCaptureDirectoryValue(const wchar_t* subkey, std::wstring& value) {
    value.clear();
    wchar_t buffer[260] = {};  // 520 bytes: at most 259 characters and the terminator
    DWORD size = sizeof(buffer);
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, subkey, L"CaptureDirectory",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size);
    // A value that is missing, is not a string, or is too long for the buffer fails here, and
    // value stays empty.
    if (status != ERROR_SUCCESS) return false;
    // The last unit is set to zero so the copy into value always ends inside the buffer.
    buffer[259] = L'\0';
    value = buffer;
    return true;
}

bool WindowsServiceFiles::ReadCaptureDirectorySetting(std::wstring& value) {
    return ReadCaptureDirectoryValue(L"SOFTWARE\\Pelwark", value);
}

}  // namespace pelwark
