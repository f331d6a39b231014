// Restarts the Windows audio service "Audiosrv" and its running dependents, so the audio engine
// builds its endpoint graphs again and picks up a changed effect binding.
#pragma once

#include <windows.h>

#include <string>

#include "audio_service_restart_access.h"
#include "wide_text_lists.h"

namespace pelwark {

// S_OK with "audio stack restarted", or a failure HRESULT with the message of the step that
// failed; a dependent that does not start again is a failure that names it. Blocks for up to
// about 10 seconds per service state change waited for.
HRESULT RestartAudioService(std::string& message,
                            ServiceManagerAccess& services = SystemServiceManager());

// Names of the running services that depend on the service, in the manager's order.
WideTextList ListActiveDependentServices(SC_HANDLE service,
                                         ServiceManagerAccess& services = SystemServiceManager());

// Polls up to 100 times, 100 ms apart; false at once when a query fails.
bool WaitForServiceState(SC_HANDLE service, DWORD wanted_state,
                         ServiceManagerAccess& services = SystemServiceManager());

}  // namespace pelwark
