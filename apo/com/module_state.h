// The library's own module handle, kept at process attach.
#pragma once

#include <windows.h>

namespace pelwark::windows_apo {

void SetModuleHandleOfLibrary(HMODULE module);
HMODULE ModuleHandleOfLibrary();

}  // namespace pelwark::windows_apo
