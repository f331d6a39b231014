// The binder, the audio service restart and the host probes behind the service's platform.
#include "audio_service_restart.h"
#include "endpoint_binding.h"
#include "host_status.h"
#include "windows_platform_win.h"

namespace pelwark {

// The pelwark:: qualification picks the free function of the same name; an unqualified call would
// find this member and call itself.
int32_t WindowsServicePlatform::BindRenderEndpoint(std::string_view endpoint_id,
                                                   std::string& message) {
    return pelwark::BindRenderEndpoint(endpoint_id, message);
}

int32_t WindowsServicePlatform::UnbindRenderEndpoint(std::string_view endpoint_id,
                                                     std::string& message) {
    return pelwark::UnbindRenderEndpoint(endpoint_id, message);
}

int32_t WindowsServicePlatform::GetEndpointBindingStatus(std::string_view endpoint_id,
                                                         EndpointBindResult& result) {
    return pelwark::GetEndpointBindingStatus(endpoint_id, result);
}

// Like the other members here, this only forwards to the free function, passing its message and
// result through unchanged.
int32_t WindowsServicePlatform::RestartAudioService(std::string& message) {
    return pelwark::RestartAudioService(message);
}

// Takes no arguments and returns the probe's status value as it is.
ApoHostStatus WindowsServicePlatform::GetApoHostStatus() { return pelwark::GetApoHostStatus(); }

AudioEngineStatus WindowsServicePlatform::GetAudioEngineStatus() {
    return pelwark::GetAudioEngineStatus();
}

}  // namespace pelwark
