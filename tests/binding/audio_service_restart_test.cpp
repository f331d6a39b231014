// The restart on Wine's service control manager, with a dummy service registered as "Audiosrv"
// in this test's own prefix. Wine does not enumerate dependents (its EnumDependentServicesW is a
// stub that reports none), so the tests that need them answer that one call the way Windows does.
#include "audio_service_restart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "wine_test_support.h"

namespace pelwark::test {
namespace {

// The dummy service is registered under this name, and the restart code is expected to find it by
// that name.
const wchar_t kAudio[] = L"Audiosrv";
// A dependent of "Audiosrv" that the dependents test starts, so the restart has to stop it first
// and start it again last.
const wchar_t kDependent[] = L"PelwarkTestDependent";
// A dependent that the dependents test creates but never starts; the test checks that it is not in
// the recorded calls and is still stopped afterwards.
const wchar_t kIdleDependent[] = L"PelwarkTestIdleDependent";
// Dependents are listed before "Audiosrv", so RemoveAll deletes them before it deletes the service
// they depend on.
const wchar_t* const kAllServices[] = {kDependent, kIdleDependent, kAudio};

// A fresh ServiceState has exists false and state 0. No SERVICE_* state constant is 0
// (SERVICE_STOPPED is 1), so a missing service never satisfies WaitForState.
struct ServiceState {
    bool exists = false;
    DWORD state = 0;
    DWORD process_id = 0;
};

// Opens new manager and service handles on every call and closes them again. If opening or
// querying fails, the result keeps exists false, which is how Remove recognises that a name has
// been deleted.
ServiceState Query(const std::wstring& name) {
    ServiceState result;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    // SC_STATUS_PROCESS_INFO also fills in dwProcessId. The tests compare process ids before and
    // after to prove that a service process was really replaced and not left running.
    if (service != nullptr && QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                                   reinterpret_cast<BYTE*>(&status), sizeof(status),
                                                   &needed)) {
        result = {true, status.dwCurrentState, status.dwProcessId};
    }
    if (service != nullptr) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}

// Polls at most 100 times with 50 ms between polls, so it gives up after about 5 seconds. It
// returns as soon as the state matches, including on the very first poll.
bool WaitForState(const std::wstring& name, DWORD state) {
    for (int i = 0; i < 100; ++i) {
        if (Query(name).state == state) return true;
        Sleep(50);
    }
    return false;
}

// Changes the configuration of an existing service; SERVICE_NO_CHANGE or nullptr keep a setting.
void Reconfigure(const std::wstring& name, DWORD start_type, const std::wstring& command) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_CHANGE_CONFIG);
    // A fatal assertion here returns from this helper only; the calling test carries on with its
    // next statement.
    ASSERT_NE(service, nullptr);
    // An empty command passes a null binary path, so the path stays as it was; only the start type
    // changes. RefusedStart uses this to disable a service without touching its command line.
    EXPECT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, start_type, SERVICE_NO_CHANGE,
                                     command.empty() ? nullptr : command.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

// Builds the dummy service's command line, with the mode as its only argument. For example,
// L"hang-start" gives the program directory followed by "\binding_dummy_service.exe hang-start".
std::wstring ServiceCommand(const wchar_t* mode) {
    return ProgramDirectory() + L"\\binding_dummy_service.exe " + mode;
}

// The real manager, recording what the restart does and standing in where the tests need it.
class RecordingServices : public ServiceManagerAccess {
public:
    // When true, EnumerateDependents answers from the live state of this test's two dependents
    // instead of passing the call to Wine.
    bool emulate_dependents = false;
    std::wstring refuse_open;       // this service cannot be opened (access denied)
    // Makes OpenManager fail with access denied, before any service can be opened.
    bool refuse_manager = false;
    std::wstring instant_waits;     // waits on this service poll without sleeping
    bool started_by_someone_else = false;  // "Audiosrv" starts just before the restart starts it
    // Each stop and start request in the order it was sent, as "stop <name>" or "start <name>".
    // The name comes from names_, which is filled when a service is opened through this object.
    std::vector<std::wstring> calls;
    // The number of pauses skipped for instant_waits. With a wait that never succeeds, this is one
    // per poll.
    int instant_pauses = 0;

    // The last error is set before returning null, so a caller that reads GetLastError sees the
    // access denial.
    SC_HANDLE OpenManager(DWORD access) override {
        if (refuse_manager) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        return ServiceManagerAccess::OpenManager(access);
    }
    // A refused open sets access denied and returns before anything is recorded. A successful open
    // maps the handle to its name, because the later calls receive only the handle.
    SC_HANDLE OpenNamedService(SC_HANDLE manager, const std::wstring& name, DWORD access) override {
        if (name == refuse_open) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        SC_HANDLE handle = ServiceManagerAccess::OpenNamedService(manager, name, access);
        if (handle != nullptr) names_[handle] = name;
        return handle;
    }
    // The stop is recorded before it is forwarded, so a stop the service refuses still appears in
    // calls.
    BOOL SendStop(SC_HANDLE service) override {
        calls.push_back(L"stop " + names_[service]);
        return ServiceManagerAccess::SendStop(service);
    }
    // The start is recorded before it is forwarded, so a start that fails still appears in calls.
    BOOL StartWithoutArguments(SC_HANDLE service) override {
        calls.push_back(L"start " + names_[service]);
        // Starts "Audiosrv" directly, ignoring the result, right before the restart's own start
        // request. That request then finds the service already started, and the test still expects
        // S_OK.
        if (started_by_someone_else && names_[service] == kAudio) StartServiceW(service, 0, nullptr);
        return ServiceManagerAccess::StartWithoutArguments(service);
    }
    // Remembers which service was queried last, so that Pause can tell whose wait it is running
    // in.
    BOOL QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) override {
        last_queried_ = names_[service];
        return ServiceManagerAccess::QueryStatus(service, status);
    }
    // Skips the sleep when the last status query was for instant_waits, so a wait that would take
    // seconds completes at once and is counted instead.
    void Pause(DWORD milliseconds) override {
        if (last_queried_ == instant_waits) {
            ++instant_pauses;
            return;
        }
        ServiceManagerAccess::Pause(milliseconds);
    }
    // Windows' answer: the running services among this test's dependents of "Audiosrv".
    BOOL EnumerateDependents(SC_HANDLE service, DWORD state, void* buffer, DWORD size, DWORD* needed,
                             DWORD* count) override {
        // Without emulation the call reaches Wine, which reports no dependents.
        if (!emulate_dependents) {
            return ServiceManagerAccess::EnumerateDependents(service, state, buffer, size, needed, count);
        }
        std::vector<std::wstring> active;
        // Only this test's two dependents are checked, each by a live query. Any state other than
        // stopped counts as active, so the idle dependent is listed only while it is running.
        for (const wchar_t* name : {kDependent, kIdleDependent}) {
            const ServiceState found = Query(name);
            if (found.exists && found.state != SERVICE_STOPPED) active.push_back(name);
        }
        // The buffer layout is the record array first, then every name packed after it. For
        // example, one active dependent named "PelwarkTestDependent" (20 characters) needs
        // sizeof(ENUM_SERVICE_STATUSW) + 21 * 2 bytes.
        DWORD bytes = static_cast<DWORD>(active.size() * sizeof(ENUM_SERVICE_STATUSW));
        for (const auto& name : active) bytes += static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t));
        *needed = bytes;
        *count = 0;
        // With nothing active, the call succeeds with a count of 0 and a needed size of 0.
        if (active.empty()) return TRUE;
        // A buffer that is too small (including the first, size-only call) gets ERROR_MORE_DATA
        // with needed already set. The caller can then allocate that many bytes and call again.
        if (size < bytes) {
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        auto* records = static_cast<ENUM_SERVICE_STATUSW*>(buffer);
        // The names start right after the last record, inside the same buffer the caller
        // allocated.
        auto* text = reinterpret_cast<wchar_t*>(records + active.size());
        for (std::size_t i = 0; i < active.size(); ++i) {
            records[i] = ENUM_SERVICE_STATUSW{};
            // The service name and the display name share the same text.
            records[i].lpServiceName = text;
            records[i].lpDisplayName = text;
            // Every listed record reports running, even for a dependent that is only start
            // pending.
            records[i].ServiceStatus.dwCurrentState = SERVICE_RUNNING;
            // std::copy returns the position just past the copied name; the terminator goes there,
            // and the next name starts after it.
            text = std::copy(active[i].begin(), active[i].end(), text);
            *text++ = L'\0';
        }
        *count = static_cast<DWORD>(active.size());
        return TRUE;
    }

private:
    // Entries are added on each successful open and never removed. A handle that was never opened
    // through this object maps to an empty name.
    std::map<SC_HANDLE, std::wstring> names_;
    // Starts empty and is overwritten by each QueryStatus.
    std::wstring last_queried_;
};

// Each test starts and ends with none of the dummy services registered, so the tests do not depend
// on each other's leftovers.
class AudioServiceRestartTest : public ::testing::Test {
protected:
    // Creates the named manual-reset release event in the unsignalled state. The dummy service
    // opens it by name and exits as soon as it is set. RemoveAll also clears services left behind
    // by an earlier run that stopped part way.
    void SetUp() override {
        release_ = CreateEventW(nullptr, TRUE, FALSE, L"Global\\PelwarkDummyServiceRelease");
        ASSERT_NE(release_, nullptr);
        RemoveAll();
    }
    void TearDown() override {
        RemoveAll();
        CloseHandle(release_);
    }

    // Ends every dummy service, whatever its state, and deletes it.
    void RemoveAll() {
        // Setting the event ends every dummy process, whatever its mode, including no-stop and
        // hang-stop. Each then reports stopped, which Remove waits for. Because the event is
        // manual-reset, it stays set through all the Remove calls.
        SetEvent(release_);
        for (const wchar_t* name : kAllServices) Remove(name);
        // The event is reset so that services the next test starts do not exit straight away.
        ResetEvent(release_);
    }

    // Registers the service with sc.exe, where the option names include the "=" and are followed
    // by a space. With depends_on_audio, "Audiosrv" is recorded as a dependency.
    static void Create(const std::wstring& name, const wchar_t* mode, bool depends_on_audio) {
        std::string output;
        std::wstring command = L"sc.exe create " + name + L" binPath= \"" + ServiceCommand(mode) + L"\"";
        if (depends_on_audio) command += L" depend= Audiosrv";
        ASSERT_EQ(RunCommand(command, &output), 0) << output;
    }
    // Returns only once the service reports running, so the test's process-id reads and later
    // steps see a started process.
    static void Start(const std::wstring& name) {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_START);
        EXPECT_TRUE(service != nullptr && StartServiceW(service, 0, nullptr));
        if (service != nullptr) CloseServiceHandle(service);
        CloseServiceHandle(manager);
        ASSERT_TRUE(WaitForState(name, SERVICE_RUNNING));
    }
    static void CreateRunning(const std::wstring& name, const wchar_t* mode, bool depends_on_audio) {
        Create(name, mode, depends_on_audio);
        Start(name);
    }
    // Skips names that are not registered. Otherwise it waits for stopped, deletes the service,
    // then polls up to 100 times at 50 ms until the name no longer resolves, so that the next
    // Create of the same name starts from nothing.
    static void Remove(const std::wstring& name) {
        if (!Query(name).exists) return;
        EXPECT_TRUE(WaitForState(name, SERVICE_STOPPED));
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceW(manager, name.c_str(), DELETE);
        EXPECT_TRUE(service != nullptr && DeleteService(service));
        if (service != nullptr) CloseServiceHandle(service);
        CloseServiceHandle(manager);
        for (int i = 0; i < 100 && Query(name).exists; ++i) Sleep(50);
    }

    HANDLE release_ = nullptr;
    // Passed to RestartAudioService by the tests that need no per-case settings.
    RecordingServices services_;
    // Receives the restart's message; each call overwrites it.
    std::string message_;
};

// A new process id proves that the service was really stopped and started again, not left alone.
TEST_F(AudioServiceRestartTest, RestartsAudiosrv) {
    CreateRunning(kAudio, L"normal", false);
    const DWORD old_process = Query(kAudio).process_id;
    EXPECT_EQ(RestartAudioService(message_, services_), S_OK);
    EXPECT_EQ(message_, "audio stack restarted");
    const ServiceState after = Query(kAudio);
    EXPECT_EQ(after.state, DWORD(SERVICE_RUNNING));
    EXPECT_NE(after.process_id, old_process);
}

// The expected order is: running dependents stopped before "Audiosrv", then started after it. The
// idle dependent, never started, gets neither a stop nor a start.
TEST_F(AudioServiceRestartTest, StopsRunningDependentsFirstAndStartsThemLast) {
    CreateRunning(kAudio, L"normal", false);
    CreateRunning(kDependent, L"normal", true);
    Create(kIdleDependent, L"normal", true);
    const DWORD old_dependent = Query(kDependent).process_id;
    services_.emulate_dependents = true;
    EXPECT_EQ(RestartAudioService(message_, services_), S_OK);
    EXPECT_EQ(message_, "audio stack restarted");
    EXPECT_EQ(services_.calls,
              (std::vector<std::wstring>{L"stop PelwarkTestDependent", L"stop Audiosrv",
                                         L"start Audiosrv", L"start PelwarkTestDependent"}));
    // The wait allows for the dependent's start still being pending when the restart returns.
    ASSERT_TRUE(WaitForState(kDependent, SERVICE_RUNNING));
    EXPECT_NE(Query(kDependent).process_id, old_dependent);
    EXPECT_EQ(Query(kIdleDependent).state, DWORD(SERVICE_STOPPED));
}

// With "Audiosrv" registered but stopped, the test expects no failure from the missing stop, and
// the service ends up running.
TEST_F(AudioServiceRestartTest, StartsAnAudiosrvThatWasNotRunning) {
    Create(kAudio, L"normal", false);
    EXPECT_EQ(RestartAudioService(message_, services_), S_OK);
    EXPECT_EQ(message_, "audio stack restarted");
    EXPECT_EQ(Query(kAudio).state, DWORD(SERVICE_RUNNING));
}

TEST_F(AudioServiceRestartTest, ToleratesAudiosrvStartedBySomeoneElse) {
    CreateRunning(kAudio, L"normal", false);
    services_.started_by_someone_else = true;
    EXPECT_EQ(RestartAudioService(message_, services_), S_OK);
    EXPECT_EQ(message_, "audio stack restarted");
    EXPECT_EQ(Query(kAudio).state, DWORD(SERVICE_RUNNING));
}

// SetUp removed every dummy service, so there is no "Audiosrv" for the restart to open.
TEST_F(AudioServiceRestartTest, MissingAudiosrv) {
    EXPECT_EQ(RestartAudioService(message_, services_), HRESULT(0x80070424));
    EXPECT_EQ(message_, "Audiosrv could not be opened (run the control service elevated)");
}

// Each case injects access denied either at the manager or at "Audiosrv" and expects the same
// HRESULT for both. Empty calls and an unchanged process id show that no stop or start was sent.
TEST_F(AudioServiceRestartTest, RefusedAccessTouchesNoService) {
    CreateRunning(kAudio, L"normal", false);
    const DWORD process = Query(kAudio).process_id;
    struct Case {
        bool refuse_manager;
        const wchar_t* refuse_open;
        const char* message;
    };
    const Case cases[] = {
        {true, L"", "the service control manager could not be opened"},
        {false, kAudio, "Audiosrv could not be opened (run the control service elevated)"},
    };
    for (const auto& c : cases) {
        // A fresh recorder per case, so calls holds only that case's requests.
        RecordingServices services;
        services.refuse_manager = c.refuse_manager;
        services.refuse_open = c.refuse_open;
        EXPECT_EQ(RestartAudioService(message_, services), HRESULT(0x80070005));
        EXPECT_EQ(message_, c.message);
        EXPECT_TRUE(services.calls.empty());
        EXPECT_EQ(Query(kAudio).process_id, process);
    }
}

// In no-stop mode the service does not accept the stop control. The dependent was already stopped
// before that request, and the test expects the restart to start it again anyway, giving it a new
// process id.
TEST_F(AudioServiceRestartTest, RefusedStopStillRestartsTheDependents) {
    CreateRunning(kAudio, L"no-stop", false);
    CreateRunning(kDependent, L"normal", true);
    const DWORD audio_process = Query(kAudio).process_id;
    const DWORD old_dependent = Query(kDependent).process_id;
    services_.emulate_dependents = true;
    EXPECT_EQ(RestartAudioService(message_, services_), HRESULT(0x8007041C));  // invalid control
    EXPECT_EQ(message_, "Audiosrv did not accept the stop request");
    // An unchanged process id shows that "Audiosrv" was left running in its old process.
    EXPECT_EQ(Query(kAudio).process_id, audio_process);
    ASSERT_TRUE(WaitForState(kDependent, SERVICE_RUNNING));
    EXPECT_NE(Query(kDependent).process_id, old_dependent);
}

// In hang-stop mode the service stays stop pending, and instant_waits makes the restart's polls
// skip sleeping. The dependent is still restarted, but "Audiosrv" is never started.
TEST_F(AudioServiceRestartTest, StopThatNeverEndsGivesUpAfterOneHundredPolls) {
    CreateRunning(kAudio, L"hang-stop", false);
    CreateRunning(kDependent, L"normal", true);
    services_.emulate_dependents = true;
    services_.instant_waits = kAudio;
    EXPECT_EQ(RestartAudioService(message_, services_), E_FAIL);
    EXPECT_EQ(message_, "Audiosrv did not stop in time");
    // 100 matches the poll limit of WaitForServiceState: the scripted case "never" below expects
    // 100 queries and 100 pauses.
    EXPECT_EQ(services_.instant_pauses, 100);
    EXPECT_EQ(Query(kAudio).state, DWORD(SERVICE_STOP_PENDING));
    EXPECT_EQ(services_.calls,
              (std::vector<std::wstring>{L"stop PelwarkTestDependent", L"stop Audiosrv",
                                         L"start PelwarkTestDependent"}));
}

// Disabling the service after it has started lets the stop succeed and the start fail, so it is
// left stopped.
TEST_F(AudioServiceRestartTest, RefusedStart) {
    CreateRunning(kAudio, L"normal", false);
    Reconfigure(kAudio, SERVICE_DISABLED, L"");
    EXPECT_EQ(RestartAudioService(message_, services_), HRESULT(0x80070422));  // service disabled
    EXPECT_EQ(message_, "Audiosrv did not restart");
    EXPECT_EQ(Query(kAudio).state, DWORD(SERVICE_STOPPED));
}

// Only the registered command changes: the running process is still in normal mode and stops, and
// the newly started process stays start pending.
TEST_F(AudioServiceRestartTest, StartThatNeverCompletes) {
    CreateRunning(kAudio, L"normal", false);
    Reconfigure(kAudio, SERVICE_NO_CHANGE, ServiceCommand(L"hang-start"));
    services_.instant_waits = kAudio;
    EXPECT_EQ(RestartAudioService(message_, services_), E_FAIL);
    EXPECT_EQ(message_, "Audiosrv did not reach the running state");
    EXPECT_EQ(Query(kAudio).state, DWORD(SERVICE_START_PENDING));
}

// The dependent is disabled while it runs: it stops, "Audiosrv" restarts, and the dependent's
// start is refused, so the message names it.
TEST_F(AudioServiceRestartTest, DependentThatDoesNotStartAgainIsNamed) {
    CreateRunning(kAudio, L"normal", false);
    CreateRunning(kDependent, L"normal", true);
    Reconfigure(kDependent, SERVICE_DISABLED, L"");
    services_.emulate_dependents = true;
    EXPECT_EQ(RestartAudioService(message_, services_), HRESULT(0x80070422));
    EXPECT_EQ(message_,
              "Audiosrv restarted, but the dependent service PelwarkTestDependent did not start again");
    EXPECT_EQ(Query(kAudio).state, DWORD(SERVICE_RUNNING));
}

// Polling and enumeration against scripted answers; no service is involved.
class ScriptedServices : public ServiceManagerAccess {
public:
    std::vector<DWORD> states;  // one per query, the last repeated; an empty script fails the query
    std::vector<std::pair<BOOL, DWORD>> enumerations;  // result and last error of each call
    // The size reported on every enumeration call, whatever the scripted result.
    DWORD needed = 0;
    std::vector<const wchar_t*> names;  // what a successful call with a buffer returns
    // Counts only successful queries; the increment is skipped when the script is empty.
    int queries = 0;
    // One per call to Pause.
    int pauses = 0;

    BOOL QueryStatus(SC_HANDLE, SERVICE_STATUS_PROCESS& status) override {
        if (states.empty()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The index is clamped to the last entry. For example, with the script {STOP_PENDING,
        // STOP_PENDING, STOPPED}, the fourth query and every later one also read STOPPED.
        status.dwCurrentState = states[std::min<std::size_t>(queries++, states.size() - 1)];
        return TRUE;
    }
    // Pins the wait's interval at 100 ms and counts the pauses without sleeping.
    void Pause(DWORD milliseconds) override {
        EXPECT_EQ(milliseconds, 100u);
        ++pauses;
    }
    BOOL EnumerateDependents(SC_HANDLE, DWORD state, void* buffer, DWORD size, DWORD* needed_out,
                             DWORD* count) override {
        // Expects the caller to ask only for active dependents.
        EXPECT_EQ(state, DWORD(SERVICE_ACTIVE));
        // at() throws if the code under test makes more calls than were scripted, and gtest
        // reports the exception as a failure. In the "no size" case this proves there is no second
        // call.
        const auto answer = enumerations.at(calls_++);
        *needed_out = needed;
        *count = 0;
        // Records are filled in only when the scripted call succeeds and a buffer is given. A null
        // entry in names becomes a record with no name, and it is still counted.
        if (answer.first && buffer != nullptr) {
            EXPECT_GE(size, needed);
            auto* records = static_cast<ENUM_SERVICE_STATUSW*>(buffer);
            for (const wchar_t* name : names) records[(*count)++].lpServiceName = const_cast<wchar_t*>(name);
        }
        // The last error is set after the records are written, so the caller sees exactly the
        // scripted error.
        SetLastError(answer.second);
        return answer.first;
    }

private:
    std::size_t calls_ = 0;
};

// "already there" shows that the state is checked before any pause. "never" shows that a pause
// follows even the 100th failed poll. "query fails" shows that a failed query ends the wait at
// once, without a pause.
TEST(WaitForServiceState, PollsEveryHundredMillisecondsAtMostOneHundredTimes) {
    struct Case {
        const char* name;
        std::vector<DWORD> states;
        bool reached;
        int queries;
        int pauses;
    };
    const Case cases[] = {
        {"already there", {SERVICE_STOPPED}, true, 1, 0},
        {"third poll", {SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED}, true, 3, 2},
        {"never", {SERVICE_STOP_PENDING}, false, 100, 100},
        {"query fails", {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServices services;
        services.states = c.states;
        // The scripted services ignore the handle, so a null one is enough.
        EXPECT_EQ(WaitForServiceState(nullptr, SERVICE_STOPPED, services), c.reached);
        EXPECT_EQ(services.queries, c.queries);
        EXPECT_EQ(services.pauses, c.pauses);
    }
}

// Each case stops at a different point of the two-call pattern (ask for the size, then read).
// Every outcome other than a successful second call gives an empty list.
TEST(ListActiveDependentServices, AsksForTheSizeThenTakesEveryNamedRecord) {
    struct Case {
        const char* name;
        std::vector<std::pair<BOOL, DWORD>> enumerations;
        DWORD needed;
        WideTextList expected;
    };
    // Room for two records plus 64 bytes for their names.
    const DWORD two_records = 2 * sizeof(ENUM_SERVICE_STATUSW) + 64;
    const Case cases[] = {
        {"no dependents", {{TRUE, 0}}, 0, {}},
        {"refused", {{FALSE, ERROR_ACCESS_DENIED}}, two_records, {}},
        {"no size", {{FALSE, ERROR_MORE_DATA}}, 0, {}},
        {"second call fails", {{FALSE, ERROR_MORE_DATA}, {FALSE, ERROR_ACCESS_DENIED}}, two_records, {}},
        {"records", {{FALSE, ERROR_MORE_DATA}, {TRUE, 0}}, two_records, {L"AudioEndpointBuilderX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServices services;
        services.enumerations = c.enumerations;
        services.needed = c.needed;
        // The null second name checks that records without a name are left out of the result.
        services.names = {L"AudioEndpointBuilderX", nullptr};
        EXPECT_EQ(ListActiveDependentServices(nullptr, services), c.expected);
    }
}

}  // namespace
}  // namespace pelwark::test
