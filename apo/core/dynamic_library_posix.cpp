#include "dynamic_library.h"

#include <dlfcn.h>

#include <cerrno>

#include "path_text.h"

namespace pelwark::windows_apo {

LibraryHandle LoadLibraryByPath(const std::wstring& path, uint32_t& error) {
    errno = 0;
    void* module = dlopen(NarrowPathText(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    error = module ? 0 : static_cast<uint32_t>(errno);
    return module;
}

void* FindLibraryExport(LibraryHandle library, const char* name) {
    if (!library) return nullptr;
    return dlsym(library, name);
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library) dlclose(library);
}

}  // namespace pelwark::windows_apo
