#include "engine_supervisor.h"

#include "command_line.h"

namespace pelwark::host {
namespace {

constexpr DWORD kPollMs = 100;         // how soon a stop request or the engine's end is seen
constexpr DWORD kStopGraceMs = 3000;   // the service's stop wait gives it 10 s in all
constexpr DWORD kKillWaitMs = 2000;

void CALLBACK SetStopFlag(void* stop, BOOLEAN /*timed_out*/) {
  static_cast<std::atomic<bool>*>(stop)->store(true);
}

}  // namespace

EngineSupervisor::~EngineSupervisor() {
  if (process_ != nullptr) TerminateProcess(process_, 1);
  Close();
}

bool EngineSupervisor::Launch(const std::wstring& image, const std::vector<std::wstring>& arguments,
                              std::FILE* log) {
  Close();
  log_ = log;
  const std::wstring event_name = L"PelwarkAudioEngineStop-" + std::to_wstring(GetCurrentProcessId());
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  // The engine must not outlive its service: the job ends it when this process's handles close,
  // however this process ends.
  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (stop_event_ == nullptr || job_ == nullptr ||
      !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    std::fprintf(log_, "engine_launch_error=%lu (event or job)\n", GetLastError());
    Close();
    return false;
  }
  std::vector<std::wstring> engine_arguments = arguments;
  engine_arguments.push_back(L"--stop-event");
  engine_arguments.push_back(event_name);
  std::wstring command_line = BuildCommandLine(image, engine_arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job; detached like the service itself (no console).
  if (!CreateProcessW(image.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
    std::fprintf(log_, "engine_launch_error=%lu (%ls)\n", GetLastError(), image.c_str());
    Close();
    return false;
  }
  if (!AssignProcessToJobObject(job_, process.hProcess)) {
    std::fprintf(log_, "engine_launch_error=%lu (job)\n", GetLastError());
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Close();
    return false;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  process_id_ = process.dwProcessId;
  std::fprintf(log_, "engine_process=%lu\n", process_id_);
  return true;
}

void EngineSupervisor::Supervise(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    if (process_ == nullptr) {
      Sleep(kPollMs);
      continue;
    }
    if (WaitForSingleObject(process_, kPollMs) != WAIT_OBJECT_0) continue;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    std::fprintf(log_, "engine_process_ended=%lu\nengine_exit_code=%lu\n", process_id_, code);
    CloseHandle(process_);
    process_ = nullptr;
  }
  StopEngine();
}

void EngineSupervisor::StopEngine() {
  if (process_ != nullptr) {
    SetEvent(stop_event_);
    if (WaitForSingleObject(process_, kStopGraceMs) != WAIT_OBJECT_0) {
      std::fprintf(log_, "engine_killed=%lu\n", process_id_);
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, kKillWaitMs);
    }
  }
  Close();
}

void EngineSupervisor::Close() {
  for (HANDLE* handle : {&process_, &stop_event_, &job_}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
  process_id_ = 0;
}

StopEventWatch::~StopEventWatch() {
  if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);  // waits for the callback
  if (event_ != nullptr) CloseHandle(event_);
}

bool StopEventWatch::Start(const std::wstring& name, std::atomic<bool>& stop, std::wstring& message) {
  event_ = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event_ == nullptr ||
      !RegisterWaitForSingleObject(&wait_, event_, SetStopFlag, &stop, INFINITE, WT_EXECUTEONLYONCE)) {
    message = L"cannot watch the stop event " + name + L" (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  return true;
}

}  // namespace pelwark::host
