/*
 * Passes each service control manager operation straight to its Win32 call, so that tests can
 * override any one of them. Each method returns the call's result without checking it, so a
 * failure leaves the thread's last error set for the caller to read.
 */
#include "audio_service_restart_access.h"

namespace pelwark {

SC_HANDLE ServiceManagerAccess::OpenManager(DWORD access) {
    return OpenSCManagerW(nullptr, nullptr, access);
}

SC_HANDLE ServiceManagerAccess::OpenNamedService(SC_HANDLE manager, const std::wstring& name,
                                                 DWORD access) {
    return OpenServiceW(manager, name.c_str(), access);
}

BOOL ServiceManagerAccess::SendStop(SC_HANDLE service) {
    SERVICE_STATUS status{};
    // ControlService must have a status structure to fill, but the result it writes is not used
    // here.
    return ControlService(service, SERVICE_CONTROL_STOP, &status);
}

BOOL ServiceManagerAccess::StartWithoutArguments(SC_HANDLE service) {
    return StartServiceW(service, 0, nullptr);
}

BOOL ServiceManagerAccess::QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    // The structure's own bytes are the buffer for SC_STATUS_PROCESS_INFO; the size the call
    // reports as needed is ignored.
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof(status), &needed);
}

BOOL ServiceManagerAccess::EnumerateDependents(SC_HANDLE service, DWORD state, void* buffer,
                                               DWORD size, DWORD* needed, DWORD* count) {
    return EnumDependentServicesW(service, state, static_cast<ENUM_SERVICE_STATUSW*>(buffer), size,
                                  needed, count);
}

void ServiceManagerAccess::Close(SC_HANDLE handle) { CloseServiceHandle(handle); }

void ServiceManagerAccess::Pause(DWORD milliseconds) { Sleep(milliseconds); }

// The instance is a function-local static, built on first use, and is shared by every default
// argument that names the real manager.
ServiceManagerAccess& SystemServiceManager() {
    static ServiceManagerAccess manager;
    return manager;
}

}  // namespace pelwark
