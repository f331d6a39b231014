// Names of the processes that have an active audio session on an endpoint.
#include <windows.h>
#include <audiopolicy.h>
#include <wrl/client.h>

#include <string>

#include "endpoints.h"
#include "file_handle_win.h"

using Microsoft::WRL::ComPtr;

namespace pelwark {
namespace {

// For example, pid 4120 gives "pid 4120".
std::string PidText(DWORD pid) { return "pid " + std::to_string(pid); }

}  // namespace

std::string ProcessNameForPid(DWORD pid) {
    try {
        // Pid 0 is named "system" without opening any process.
        if (pid == 0) return "system";
        ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        // A process that cannot be opened, for lack of rights or because it has exited, is named
        // by its pid.
        if (!process.valid()) return PidText(pid);
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        std::string name;
        if (QueryFullProcessImageNameW(process.get(), 0, path, &size)) {
            // After success, size holds the characters written without the terminator. Only the
            // part after the last backslash is kept, so a path ending in "\\app.exe" gives
            // "app.exe".
            const std::wstring_view full(path, size);
            const std::size_t slash = full.rfind(L'\\');
            name = WideToUtf8Strict(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
        }
        return name.empty() ? PidText(pid) : name;
    } catch (...) {
        // A throw yields an empty name, not the pid text.
        return {};
    }
}

std::vector<std::string> ListSessionProcesses(IMMDevice* device) {
    std::vector<std::string> names;
    // A null device gives an empty list.
    if (!device) return names;
    try {
        ComPtr<IAudioSessionManager2> manager;
        if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER, nullptr,
                                    reinterpret_cast<void**>(manager.GetAddressOf()))) ||
            !manager) {
            return names;
        }
        ComPtr<IAudioSessionEnumerator> sessions;
        if (FAILED(manager->GetSessionEnumerator(sessions.GetAddressOf())) || !sessions) return names;
        int count = 0;
        if (FAILED(sessions->GetCount(&count))) return names;
        for (int i = 0; i < count; ++i) {
            ComPtr<IAudioSessionControl> control;
            if (FAILED(sessions->GetSession(i, control.GetAddressOf())) || !control) continue;
            AudioSessionState state = AudioSessionStateInactive;
            // Sessions that cannot be read or are not active are skipped.
            if (FAILED(control->GetState(&state)) || state != AudioSessionStateActive) continue;
            ComPtr<IAudioSessionControl2> control2;
            if (FAILED(control.As(&control2)) || !control2) continue;
            DWORD pid = 0;
            if (FAILED(control2->GetProcessId(&pid))) continue;
            // A process with several active sessions on the device appears once per session.
            names.push_back(ProcessNameForPid(pid));
        }
    } catch (...) {
        // The names gathered so far are the answer.
    }
    return names;
}

}  // namespace pelwark
