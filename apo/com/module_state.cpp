/*
 * Holds the library's module handle in an atomic, set at process attach and read later.
 */
#include "module_state.h"

#include <atomic>

namespace pelwark::windows_apo {
namespace {

std::atomic<HMODULE> g_module{nullptr};

}  // namespace

void SetModuleHandleOfLibrary(HMODULE module) { g_module.store(module); }

HMODULE ModuleHandleOfLibrary() { return g_module.load(); }

}  // namespace pelwark::windows_apo
