// Loading a library by full path and binding its functions by name.
// Thin platform layer: LoadLibraryW/GetProcAddress on Windows, dlopen/dlsym elsewhere.
#ifndef PELWARK_APO_DYNAMIC_LIBRARY_H
#define PELWARK_APO_DYNAMIC_LIBRARY_H

#include <cstdint>
#include <string>

namespace pelwark::windows_apo {

using LibraryHandle = void*;

// Null on failure, with the system error number in error.
LibraryHandle LoadLibraryByPath(const std::wstring& path, uint32_t& error);
// Null when the library does not export the name.
void* FindLibraryExport(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);

}  // namespace pelwark::windows_apo

#endif
