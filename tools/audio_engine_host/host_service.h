// Runs the host as a Windows service process (started by the service control manager), so that
// stopping and starting the service restarts the audio engine's road.
#pragma once

#include <atomic>

namespace pelwark::host {

using ServiceBody = int (*)();

// Connects to the service control manager and runs body on the service's thread; a stop or
// shutdown control sets stop and waits for body to return. Returns the body's exit code, or 1
// when the process was not started as a service.
int RunAsService(ServiceBody body, std::atomic<bool>& stop);

}  // namespace pelwark::host
