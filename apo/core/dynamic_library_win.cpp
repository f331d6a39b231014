#include "dynamic_library.h"

#include <windows.h>

namespace pelwark::windows_apo {

LibraryHandle LoadLibraryByPath(const std::wstring& path, uint32_t& error) {
    HMODULE module = LoadLibraryW(path.c_str());
    error = module ? 0 : GetLastError();
    return module;
}

void* FindLibraryExport(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace pelwark::windows_apo
