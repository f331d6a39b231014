/*
 * Runs a body function as a Windows service. RunAsService stores the callbacks and the stop flag
 * in file-level globals, then blocks in StartServiceCtrlDispatcherW, which calls ServiceMain on a
 * service thread. ServiceMain registers OnControl, reports start pending while the optional start
 * callback runs, then reports running, runs the body and reports stopped with the body's exit
 * code. A stop control only sets the shared flag, so the body must poll it and return.
 */
#include "host_service.h"

#include <windows.h>

#include <cstdio>

namespace pelwark::host {
namespace {

wchar_t g_service_name[] = L"";  // ignored for a service that owns its process
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
ServiceStart g_start = nullptr;
ServiceBody g_body = nullptr;
std::atomic<bool>* g_stop = nullptr;
int g_exit_code = 1;

void Report(DWORD state, DWORD exit_code = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Stop and shutdown controls are accepted only while running, so none arrive during start
  // pending or after stopped.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  // A nonzero code is reported as a service-specific error, which carries the body's own number in
  // the next field.
  status.dwWin32ExitCode = exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = exit_code;
  status.dwWaitHint = state == SERVICE_STOP_PENDING || state == SERVICE_START_PENDING ? 5000 : 0;
  SetServiceStatus(g_status_handle, &status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      g_stop->store(true);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  g_status_handle = RegisterServiceCtrlHandlerExW(g_service_name, OnControl, nullptr);
  if (g_status_handle == nullptr) return;
  if (g_start != nullptr) {
    Report(SERVICE_START_PENDING);
    if (!g_start()) {
      g_exit_code = 1;
      Report(SERVICE_STOPPED, 1);
      return;
    }
  }
  Report(SERVICE_RUNNING);
  g_exit_code = g_body();
  Report(SERVICE_STOPPED, static_cast<DWORD>(g_exit_code));
}

}  // namespace

int RunAsService(ServiceStart start, ServiceBody body, std::atomic<bool>& stop) {
  g_start = start;
  g_body = body;
  g_stop = &stop;
  SERVICE_TABLE_ENTRYW table[] = {{g_service_name, ServiceMain}, {nullptr, nullptr}};
  // This fails when the process was started from a console rather than by the service control
  // manager.
  if (!StartServiceCtrlDispatcherW(table)) {
    std::fprintf(stderr, "not started as a service (error %lu)\n", GetLastError());
    return 1;
  }
  return g_exit_code;
}

}  // namespace pelwark::host
