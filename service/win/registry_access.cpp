/*
 * Implements RegistryAccess by forwarding each call directly to its Win32 registry function and
 * returning the Win32 status. Every call that names a key by path adds the 64-bit view flag. Calls
 * on an already open key use that key's view. SystemRegistry hands out one process-wide instance
 * for the real registry.
 */
#include "registry_access.h"

namespace pelwark {

LSTATUS RegistryAccess::OpenKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key) {
    // The caller's access bits are kept, and the view bit is ORed in.
    return RegOpenKeyExW(root, path.c_str(), 0, access | KEY_WOW64_64KEY, key);
}

LSTATUS RegistryAccess::CreateKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key) {
    // The disposition is not requested, so callers cannot tell a new key from an existing one.
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           access | KEY_WOW64_64KEY, nullptr, key, nullptr);
}

LSTATUS RegistryAccess::QueryValue(HKEY key, const wchar_t* name, DWORD* type, void* data,
                                   DWORD* size) {
    return RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(data), size);
}

LSTATUS RegistryAccess::SetValue(HKEY key, const wchar_t* name, DWORD type, const void* data,
                                 DWORD size) {
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

LSTATUS RegistryAccess::DeleteValue(HKEY key, const wchar_t* name) {
    return RegDeleteValueW(key, name);
}

LSTATUS RegistryAccess::DeleteSubkey(HKEY key, const std::wstring& name) {
    // The last argument is reserved and must be zero.
    return RegDeleteKeyExW(key, name.c_str(), KEY_WOW64_64KEY, 0);
}

LSTATUS RegistryAccess::GetValue(HKEY root, const std::wstring& path, const wchar_t* name,
                                 DWORD flags, void* data, DWORD* size) {
    // No type is returned; the RRF_RT_* bits in flags restrict which types are accepted.
    return RegGetValueW(root, path.c_str(), name, flags | RRF_SUBKEY_WOW6464KEY, nullptr, data,
                        size);
}

void RegistryAccess::CloseKey(HKEY key) { RegCloseKey(key); }

RegistryAccess& SystemRegistry() {
    // A function-local static is built on first use, and that initialisation is thread-safe since
    // C++11.
    static RegistryAccess registry;
    return registry;
}

}  // namespace pelwark
