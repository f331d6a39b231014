/*
 * Restarts the Windows audio service together with the services that depend on it, making every
 * service control manager call through a ServiceManagerAccess so that tests can replace it. The
 * order is: open the manager, open Audiosrv, list its running dependents, stop each dependent,
 * stop Audiosrv and wait for it to stop, start it and wait for it to run. After that, each
 * dependent is started again whatever happened to Audiosrv. Each handle is a ServiceHandle, which
 * closes the handle through the same access object. Waiting is polling with that object's Pause.
 */
#include "audio_service_restart.h"

#include <algorithm>
#include <new>
#include <vector>

#include "win32_error.h"

namespace pelwark {
namespace {

const wchar_t kAudioServiceName[] = L"Audiosrv";
// These are the rights the restart needs on Audiosrv: query for the waits, enumerate dependents
// for the list, and start and stop.
constexpr DWORD kAudioServiceAccess =
    SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_START | SERVICE_STOP;
// 100 polls at 100 ms each is the roughly 10 seconds per state change that the header promises.
constexpr int kStatePolls = 100;
constexpr DWORD kPollIntervalMs = 100;

// This is best effort: a dependent that cannot be opened, refuses the stop or does not stop in
// time is passed over without any error.
void StopDependent(ServiceManagerAccess& services, SC_HANDLE manager, const std::wstring& name) {
    ServiceHandle dependent(services, services.OpenNamedService(manager, name,
                                                                SERVICE_QUERY_STATUS | SERVICE_STOP));
    if (!dependent) return;
    services.SendStop(dependent.get());
    WaitForServiceState(dependent.get(), SERVICE_STOPPED, services);
}

// A failure that left no last error still counts as one.
DWORD FailureCode(DWORD error) { return error != 0 ? error : ERROR_GEN_FAILURE; }

// 0 when the dependent was started or already runs, else the Win32 error that stopped it.
DWORD StartDependent(ServiceManagerAccess& services, SC_HANDLE manager, const std::wstring& name) {
    ServiceHandle dependent(services, services.OpenNamedService(manager, name,
                                                                SERVICE_QUERY_STATUS | SERVICE_START));
    // The error is read before anything else runs, so that no other call can change the thread's
    // last error first.
    if (!dependent) return FailureCode(GetLastError());
    if (services.StartWithoutArguments(dependent.get())) return 0;
    const DWORD error = GetLastError();
    // A service that is already running counts as restarted. A failure that leaves no last error
    // still becomes a non-zero code, because 0 means success to the caller.
    return error == ERROR_SERVICE_ALREADY_RUNNING ? 0 : FailureCode(error);
}

// For the names {A, B} this gives "the dependent services A, B did not start again". Non-ASCII
// units become '?'.
std::string DependentsNotRestarted(const WideTextList& names) {
    std::string text = names.size() == 1 ? "the dependent service " : "the dependent services ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += WideToAscii(names[i]);
    }
    return text + " did not start again";
}

}  // namespace

// A failed query returns false at once. A state other than the wanted one pauses before the next
// poll, so a state that is never reached costs 100 queries and 100 pauses.
bool WaitForServiceState(SC_HANDLE service, DWORD wanted_state, ServiceManagerAccess& services) {
    for (int poll = 0; poll < kStatePolls; ++poll) {
        SERVICE_STATUS_PROCESS status{};
        if (!services.QueryStatus(service, status)) return false;
        if (status.dwCurrentState == wanted_state) return true;
        services.Pause(kPollIntervalMs);
    }
    return false;
}

WideTextList ListActiveDependentServices(SC_HANDLE service, ServiceManagerAccess& services) {
    WideTextList names;
    try {
        DWORD needed = 0;
        DWORD count = 0;
        // The first call passes no buffer only to learn the size. If it succeeds, there are no
        // active dependents; any error other than ERROR_MORE_DATA also gives an empty list.
        if (services.EnumerateDependents(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count) ||
            GetLastError() != ERROR_MORE_DATA || needed == 0) {
            return names;
        }
        // Records first, their strings after them: a record array keeps the pointers aligned.
        std::vector<ENUM_SERVICE_STATUSW> buffer(needed / sizeof(ENUM_SERVICE_STATUSW) + 1);
        // The record count needed / record size + 1 always rounds up, so the buffer is at least
        // the needed number of bytes.
        const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ENUM_SERVICE_STATUSW));
        if (!services.EnumerateDependents(service, SERVICE_ACTIVE, buffer.data(), size, &needed,
                                          &count)) {
            return names;
        }
        // The count is clamped so that indexing never goes past the records actually allocated.
        count = std::min<DWORD>(count, static_cast<DWORD>(buffer.size()));
        for (DWORD i = 0; i < count; ++i) {
            const wchar_t* name = buffer[i].lpServiceName;
            if (name != nullptr && *name != L'\0') names.emplace_back(name);
        }
    } catch (const std::bad_alloc&) {
        // When memory runs out, the list comes back empty and the restart goes on without stopping
        // any dependents.
        names.clear();
    }
    return names;
}

HRESULT RestartAudioService(std::string& message, ServiceManagerAccess& services) {
    try {
        message.clear();
        ServiceHandle manager(services, services.OpenManager(SC_MANAGER_CONNECT));
        if (!manager) {
            // The HRESULT is taken before the message is assigned, so it reflects the failed open
            // call.
            const HRESULT hr = HresultFromLastError();
            message = "the service control manager could not be opened";
            return hr;
        }
        ServiceHandle audio(services,
                            services.OpenNamedService(manager.get(), kAudioServiceName, kAudioServiceAccess));
        if (!audio) {
            const HRESULT hr = HresultFromLastError();
            message = "Audiosrv could not be opened (run the control service elevated)";
            return hr;
        }

        // The list is taken once, before anything is stopped. The same names are stopped now and
        // started later, even if the set of dependents changes in between.
        const WideTextList dependents = ListActiveDependentServices(audio.get(), services);
        for (const auto& name : dependents) StopDependent(services, manager.get(), name);

        HRESULT result = S_OK;
        if (!services.SendStop(audio.get())) {
            const DWORD error = GetLastError();
            // An Audiosrv that was not running counts as stopped; the wait after this returns true
            // at the first poll.
            if (error != ERROR_SERVICE_NOT_ACTIVE) {
                result = HresultFromWin32(error);
                message = "Audiosrv did not accept the stop request";
            }
        }
        if (SUCCEEDED(result) && !WaitForServiceState(audio.get(), SERVICE_STOPPED, services)) {
            result = E_FAIL;
            message = "Audiosrv did not stop in time";
        }
        if (SUCCEEDED(result) && !services.StartWithoutArguments(audio.get())) {
            const DWORD error = GetLastError();
            // A start refused because the service is already running, for example one started by
            // someone else in between, is not a failure.
            if (error != ERROR_SERVICE_ALREADY_RUNNING) {
                result = HresultFromWin32(error);
                message = "Audiosrv did not restart";
            }
        }
        if (SUCCEEDED(result) && !WaitForServiceState(audio.get(), SERVICE_RUNNING, services)) {
            result = E_FAIL;
            message = "Audiosrv did not reach the running state";
        }

        // Dependents are started again whatever happened to Audiosrv.
        WideTextList not_restarted;
        DWORD first_error = 0;
        for (const auto& name : dependents) {
            const DWORD error = StartDependent(services, manager.get(), name);
            if (error == 0) continue;
            if (first_error == 0) first_error = error;
            not_restarted.push_back(name);
        }

        if (SUCCEEDED(result) && not_restarted.empty()) {
            message = "audio stack restarted";
        } else if (SUCCEEDED(result)) {
            // Audiosrv itself came back, but the call still fails, with the first dependent's
            // error, so the caller sees that a dependent is missing.
            result = HresultFromWin32(first_error);
            message = "Audiosrv restarted, but " + DependentsNotRestarted(not_restarted);
        } else if (!not_restarted.empty()) {
            // The Audiosrv failure keeps its own HRESULT and message; the dependents that did not
            // come back are added to the end of the message.
            message += "; " + DependentsNotRestarted(not_restarted);
        }
        return result;
    } catch (const std::bad_alloc&) {
        message = "out of memory";
        return E_OUTOFMEMORY;
    }
}

}  // namespace pelwark
