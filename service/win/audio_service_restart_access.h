// The service control manager calls of the audio service restart, behind one overridable class so
// tests can stand in for what Wine lacks (dependent enumeration, refused access) and for the clock.
#pragma once

#include <windows.h>

#include <string>

namespace pelwark {

// Each method is the Win32 call of the same purpose; failures leave the last error set.
class ServiceManagerAccess {
public:
    virtual ~ServiceManagerAccess() = default;

    virtual SC_HANDLE OpenManager(DWORD access);
    virtual SC_HANDLE OpenNamedService(SC_HANDLE manager, const std::wstring& name, DWORD access);
    virtual BOOL SendStop(SC_HANDLE service);
    virtual BOOL StartWithoutArguments(SC_HANDLE service);
    virtual BOOL QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status);
    // EnumDependentServicesW: buffer of size bytes receives ENUM_SERVICE_STATUSW records.
    virtual BOOL EnumerateDependents(SC_HANDLE service, DWORD state, void* buffer, DWORD size,
                                     DWORD* needed, DWORD* count);
    virtual void Close(SC_HANDLE handle);
    virtual void Pause(DWORD milliseconds);
};

// The real service control manager.
ServiceManagerAccess& SystemServiceManager();

// Owner of one service or manager handle.
class ServiceHandle {
public:
    ServiceHandle(ServiceManagerAccess& manager, SC_HANDLE handle) : manager_(manager), handle_(handle) {}
    ~ServiceHandle() {
        if (handle_ != nullptr) manager_.Close(handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    ServiceManagerAccess& manager_;
    SC_HANDLE handle_;
};

}  // namespace pelwark
