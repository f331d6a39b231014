// A service program for the restart tests, registered under the name "Audiosrv" and as its
// dependents. The one argument says how it behaves:
//   normal      runs until asked to stop
//   no-stop     does not accept the stop control
//   hang-stop   accepts the stop control but stays "stop pending"
//   hang-start  stays "start pending"
// Whatever the mode, the test's event "Global\PelwarkDummyServiceRelease" ends it at once: Wine's
// service manager takes many seconds to notice a service process that was simply killed.
#include <windows.h>

#include <cwchar>

namespace {

SERVICE_STATUS_HANDLE status_handle = nullptr;
SERVICE_STATUS status{};
HANDLE stop_event = nullptr;
const wchar_t* mode = L"normal";

bool ModeIs(const wchar_t* name) { return std::wcscmp(mode, name) == 0; }

DWORD WINAPI Handler(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        status.dwCurrentState = SERVICE_STOP_PENDING;
        SetServiceStatus(status_handle, &status);
        if (!ModeIs(L"hang-stop")) SetEvent(stop_event);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    status_handle = RegisterServiceCtrlHandlerExW(L"", Handler, nullptr);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwControlsAccepted = ModeIs(L"no-stop") ? 0 : SERVICE_ACCEPT_STOP;
    status.dwCurrentState = ModeIs(L"hang-start") ? SERVICE_START_PENDING : SERVICE_RUNNING;
    SetServiceStatus(status_handle, &status);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\PelwarkDummyServiceRelease");
    HANDLE waits[] = {stop_event, release};
    WaitForMultipleObjects(release != nullptr ? 2 : 1, waits, FALSE, INFINITE);
    status.dwCurrentState = SERVICE_STOPPED;
    SetServiceStatus(status_handle, &status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1) mode = argv[1];
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
