// pelwark_control_demo's start-up with one step made to fail, chosen by the first argument;
// the remaining arguments go to the service unchanged.
//   --fail-token     the random generator gives nothing      (exit code 4; with --self-test 1)
//   --fail-com       CoInitializeEx fails with E_OUTOFMEMORY  (6)
//   --fail-wsa       WSAStartup fails                         (7)
//   --fail-socket    socket() fails                           (8)
//   --closed-bridge  the control block is reported created but stays closed: the service runs and
//                    every control block writer fails
#include <cstdio>
#include <cstring>
#include <vector>

#include "control_service_win.h"

namespace {

std::string NoToken() { return {}; }
bool ClosedBridge(pelwark::ControlBridge&, std::wstring_view, std::string& message) {
    message = "left closed";
    return true;
}
HRESULT WINAPI FailCom(LPVOID, DWORD) { return E_OUTOFMEMORY; }
int WINAPI FailWsa(WORD, LPWSADATA) { return WSASYSNOTREADY; }
SOCKET WINAPI FailSocket(int, int, int) { return INVALID_SOCKET; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::fputs("usage: service_startup_faults --fail-token|--fail-com|--fail-wsa|--fail-socket|"
                   "--closed-bridge [service options]\n", stderr);
        return 64;
    }
    pelwark::StartupCalls calls = pelwark::SystemStartupCalls();
    const char* fault = argv[1];
    if (std::strcmp(fault, "--fail-token") == 0) {
        calls.generate_token = NoToken;
    } else if (std::strcmp(fault, "--fail-com") == 0) {
        calls.co_initialize_ex = FailCom;
    } else if (std::strcmp(fault, "--fail-wsa") == 0) {
        calls.wsa_startup = FailWsa;
    } else if (std::strcmp(fault, "--fail-socket") == 0) {
        calls.open_socket = FailSocket;
    } else if (std::strcmp(fault, "--closed-bridge") == 0) {
        calls.create_bridge = ClosedBridge;
    } else {
        std::fprintf(stderr, "unknown fault %s\n", fault);
        return 64;
    }
    std::vector<char*> args = {argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    return pelwark::RunControlService(static_cast<int>(args.size()), args.data(), calls);
}
