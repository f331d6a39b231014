// Win32 error codes as HRESULTs, the way every Windows call site of the service reports them.
#pragma once

#include <windows.h>

namespace pelwark {

// 0x80070000 | (code & 0xFFFF). A failure whose last error is 0 is still a failure: E_FAIL
// (MinGW's HRESULT_FROM_WIN32 would turn 0 into S_OK).
inline HRESULT HresultFromWin32(DWORD code) {
    if (code == 0) return E_FAIL;
    return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

inline HRESULT HresultFromLastError() { return HresultFromWin32(GetLastError()); }

}  // namespace pelwark
