// The road's stand-in audio service (audio_engine_host --service --engine-image) on Wine's service
// manager: it launches a stub engine (binding_supervised_engine) that writes the arguments it got
// into the log that --log names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine_test_support.h"

namespace pelwark::test {
namespace {

constexpr DWORD kStartMs = 30000;   // generous: a loaded machine starts Wine processes slowly
constexpr DWORD kEngineEndMs = 10000;

// The values of the lines "name=value" in text, in their order (lines end in LF or CR LF).
std::vector<std::string> Values(const std::string& text, const std::string& name) {
    std::vector<std::string> values;
    const std::string key = name + "=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, key.size(), key) == 0) {
            std::string value = text.substr(at + key.size(), end - at - key.size());
            if (!value.empty() && value.back() == '\r') value.pop_back();
            values.push_back(value);
        }
        at = end + 1;
    }
    return values;
}

SERVICE_STATUS_PROCESS Query(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status), &needed);
    return status;
}

// Deletes a service and closes its handle; stopped first (waiting up to 10 s) when stop is true.
void Remove(SC_HANDLE service, bool stop) {
    if (stop) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        for (int i = 0; i < 200 && Query(service).dwCurrentState != SERVICE_STOPPED; ++i) Sleep(50);
    }
    DeleteService(service);
    CloseServiceHandle(service);
}

class EngineSupervisorTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        log_ = std::wstring(temp) + L"pelwark-supervisor-" + std::wstring(test.begin(), test.end()) + L".log";
        DeleteFileW(log_.c_str());
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        // Wine's service manager keeps a service whose process was killed running: only a live
        // one can be stopped.
        if (service_ != nullptr) Remove(service_, !supervisor_killed_);
        if (engine_ != nullptr) {
            TerminateProcess(engine_, 1);  // it has ended with its service unless the test failed
            CloseHandle(engine_);
        }
        CloseServiceHandle(manager_);
    }

    // Creates a service of this name (one left by an earlier run first goes) that starts the host
    // as the audio service with these arguments after --service --engine-image, and starts it.
    void CreateAndStart(const std::wstring& name, const std::wstring& arguments) {
        if (SC_HANDLE old = OpenServiceW(manager_, name.c_str(), SERVICE_ALL_ACCESS)) Remove(old, true);
        const std::wstring directory = ProgramDirectory();
        const std::wstring command = L"\"" + directory + L"\\audio_engine_host.exe\" --service --engine-image \"" +
                                     directory + L"\\binding_supervised_engine.exe\" " + arguments;
        service_ = CreateServiceW(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(service_, nullptr) << "CreateService failed: " << GetLastError();
        ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << "StartService failed: " << GetLastError();
    }

    // Polls the service's state as fast as it can until it leaves "start pending"; returns what
    // the log held at the first poll that saw it running, or fails.
    std::string LogWhenRunning() {
        const ULONGLONG deadline = GetTickCount64() + kStartMs;
        SERVICE_STATUS_PROCESS status = Query(service_);
        while (status.dwCurrentState != SERVICE_RUNNING && status.dwCurrentState != SERVICE_STOPPED &&
               GetTickCount64() < deadline) {
            status = Query(service_);
        }
        const std::string log = ReadSharedFile(log_);
        EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << "log:\n" << log;
        supervisor_id_ = status.dwProcessId;
        return log;
    }

    // The engine's pid from the service's log line, and a handle to wait for its end.
    void OpenEngine(const std::string& log) {
        const std::vector<std::string> launched = Values(log, "engine_process");
        ASSERT_EQ(launched.size(), 1u) << log;
        engine_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(launched[0]));
        ASSERT_NE(engine_, nullptr) << "the engine " << launched[0] << " is not running";
    }

    // The arguments that the stub engine wrote into the log, once it has.
    std::vector<std::string> EngineArguments() {
        for (int i = 0; i < 400 && Values(ReadSharedFile(log_), "engine_argument").empty(); ++i) Sleep(50);
        return Values(ReadSharedFile(log_), "engine_argument");
    }

    std::wstring log_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    DWORD supervisor_id_ = 0;
    bool supervisor_killed_ = false;
    HANDLE engine_ = nullptr;
};

// The service reports running only once its engine process exists, and the engine gets every
// option but the service's own two, each as it was (quoting, spaces, trailing backslashes and an
// empty value survive the second command line), --log among them, and its stop event.
TEST_F(EngineSupervisorTest, ReportsRunningOnceTheEngineStartedAndPassesItsOptionsOn) {
    const std::string log_path = Utf8Of(log_);
    CreateAndStart(L"PelwarkSupervisorTest",
                   L"--endpoint default --log \"" + log_ + L"\" --control-map \"Local\\Pelwark map\\\\\" " +
                       L"--mode \"\" --input \"say \\\"hi\\\" \\\\\\\"there\\\\\\\"\\\\\"");
    const std::string at_running = LogWhenRunning();
    EXPECT_EQ(Values(at_running, "engine_process").size(), 1u)
        << "running was reported before the engine was launched; the log then held:\n" << at_running;
    ASSERT_NO_FATAL_FAILURE(OpenEngine(ReadSharedFile(log_)));

    std::vector<std::string> arguments = EngineArguments();
    ASSERT_FALSE(arguments.empty()) << "the engine wrote nothing into the log that --log named:\n" << ReadSharedFile(log_);
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[arguments.size() - 2], "--stop-event");
    EXPECT_EQ(arguments.back().rfind("PelwarkAudioEngineStop-", 0), 0u) << arguments.back();
    arguments.resize(arguments.size() - 2);
    const std::vector<std::string> expected = {
        "--endpoint", "default", "--log", log_path, "--control-map", "Local\\Pelwark map\\",
        "--mode", "", "--input", "say \"hi\" \\\"there\\\"\\"};
    EXPECT_EQ(arguments, expected);
}

// The engine must not outlive its service, however the service ends: killed, it takes the engine
// with it (the job that it put the engine in closes with it).
TEST_F(EngineSupervisorTest, KillingTheServiceProcessEndsTheEngine) {
    // A name of this run's own: Wine may still count an earlier run's killed service as running.
    CreateAndStart(L"PelwarkSupervisorKillTest" + std::to_wstring(GetCurrentProcessId()),
                   L"--endpoint default --log \"" + log_ + L"\"");
    ASSERT_NO_FATAL_FAILURE(OpenEngine(LogWhenRunning()));
    ASSERT_FALSE(EngineArguments().empty()) << ReadSharedFile(log_);  // the engine is up
    ASSERT_EQ(WaitForSingleObject(engine_, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    HANDLE supervisor = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, supervisor_id_);
    ASSERT_NE(supervisor, nullptr) << "service process " << supervisor_id_;
    EXPECT_TRUE(TerminateProcess(supervisor, 9));
    supervisor_killed_ = true;
    EXPECT_EQ(WaitForSingleObject(supervisor, kEngineEndMs), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(supervisor);
    EXPECT_EQ(WaitForSingleObject(engine_, kEngineEndMs), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the engine outlived its service process";
}

}  // namespace
}  // namespace pelwark::test
