// Runs the host as a Windows service process (started by the service control manager), so that
// stopping and starting the service restarts the audio engine's road.
#pragma once

#include <atomic>

namespace pelwark::host {

using ServiceStart = bool (*)();
using ServiceBody = int (*)();

// Connects to the service control manager and runs body on the service's thread; a stop or
// shutdown control sets stop and waits for body to return. start, when given, runs first while
// the service reports "start pending": the service reports running only once it returned true,
// and stops with exit code 1 without running body when it returned false. Returns the body's
// exit code, or 1 when the process was not started as a service.
int RunAsService(ServiceStart start, ServiceBody body, std::atomic<bool>& stop);

}  // namespace pelwark::host
