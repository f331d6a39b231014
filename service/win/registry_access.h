// The registry calls of the endpoint binder and the host probe, in the 64-bit view, behind one
// overridable class so tests can make single calls fail where the real registry cannot.
#pragma once

#include <windows.h>

#include <string>

namespace pelwark {

// Each method is the Win32 call of the same purpose with KEY_WOW64_64KEY or RRF_SUBKEY_WOW6464KEY
// added, returning its Win32 error code.
class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;

    virtual LSTATUS OpenKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key);
    // Creates missing keys on the path; non-volatile.
    virtual LSTATUS CreateKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key);
    virtual LSTATUS QueryValue(HKEY key, const wchar_t* name, DWORD* type, void* data, DWORD* size);
    virtual LSTATUS SetValue(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size);
    virtual LSTATUS DeleteValue(HKEY key, const wchar_t* name);
    virtual LSTATUS DeleteSubkey(HKEY key, const std::wstring& name);
    // RegGetValueW: flags restrict the type (RRF_RT_*).
    virtual LSTATUS GetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD flags,
                             void* data, DWORD* size);
    virtual void CloseKey(HKEY key);
};

// The real registry.
RegistryAccess& SystemRegistry();

// Owner of one open key; closes it through the registry that opened it.
class RegistryKey {
public:
    explicit RegistryKey(RegistryAccess& registry) : registry_(registry) {}
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    RegistryAccess& registry() const { return registry_; }
    HKEY get() const { return key_; }
    HKEY* put() {
        Close();
        return &key_;
    }
    void Close() {
        if (key_ != nullptr) registry_.CloseKey(key_);
        key_ = nullptr;
    }

private:
    RegistryAccess& registry_;
    HKEY key_ = nullptr;
};

}  // namespace pelwark
