// The control service from command line to exit code: start-up in a fixed order (each failure
// ends it with its own code and message), then one request per accepted connection until a
// console event asks it to stop: requests are read from many connections side by side, answered
// one at a time, and the responses written side by side, all on this thread.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <string>
#include <string_view>

#include "control_bridge.h"

namespace pelwark {

// The start-up steps that can fail for reasons outside the command line, as replaceable calls so
// that every exit code can be reached in tests.
struct StartupCalls {
    std::string (*generate_token)() = nullptr;
    bool (*create_bridge)(ControlBridge& bridge, std::wstring_view name, std::string& message) = nullptr;
    HRESULT(WINAPI* co_initialize_ex)(LPVOID reserved, DWORD apartment) = nullptr;
    int(WINAPI* wsa_startup)(WORD version, LPWSADATA data) = nullptr;
    SOCKET(WINAPI* open_socket)(int family, int type, int protocol) = nullptr;
};

StartupCalls SystemStartupCalls();

// argv as main receives it. Returns the exit code.
int RunControlService(int argc, char** argv, const StartupCalls& calls);

}  // namespace pelwark
