// The audio service's hold on its engine process: the service launches the engine (this host
// under the engine's image name) and outlives it, as the Windows audio service outlives the
// engine process it starts; stopping the service ends the engine first.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace pelwark::host {

class EngineSupervisor {
 public:
  EngineSupervisor() = default;
  ~EngineSupervisor();  // an engine still running is killed
  EngineSupervisor(const EngineSupervisor&) = delete;
  EngineSupervisor& operator=(const EngineSupervisor&) = delete;

  // Starts image with arguments and "--stop-event NAME" added, in a job that ends the engine
  // with this process; false when it could not start, with the reason in log.
  bool Launch(const std::wstring& image, const std::vector<std::wstring>& arguments,
              std::FILE* log);

  // Returns once stop is set, after stopping the engine: asked through its stop event, killed
  // when it has not ended within a few seconds. An engine that ends before is noted in the log
  // and not started again: the service runs on without it until it is restarted.
  void Supervise(const std::atomic<bool>& stop);

 private:
  void StopEngine();
  void Close();

  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE stop_event_ = nullptr;
  DWORD process_id_ = 0;
  std::FILE* log_ = stderr;
};

// The engine's side: sets stop once the named event is set.
class StopEventWatch {
 public:
  StopEventWatch() = default;
  ~StopEventWatch();
  StopEventWatch(const StopEventWatch&) = delete;
  StopEventWatch& operator=(const StopEventWatch&) = delete;

  bool Start(const std::wstring& name, std::atomic<bool>& stop, std::wstring& message);

 private:
  HANDLE event_ = nullptr;
  HANDLE wait_ = nullptr;
};

}  // namespace pelwark::host
