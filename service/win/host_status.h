// Read-only probes of what the effect needs on this computer: its COM registration and files, the
// service's elevation, the protected audio engine switch, and the audio engine process itself.
#pragma once

#include "host_status_records.h"
#include "registry_access.h"

namespace pelwark {

// A step that fails leaves its fields at their start values.
ApoHostStatus GetApoHostStatus(RegistryAccess& registry = SystemRegistry());

// Finds the first "audiodg.exe" and the effect and engine libraries loaded in it; only a refused
// snapshot sets error_code.
AudioEngineStatus GetAudioEngineStatus();

}  // namespace pelwark
