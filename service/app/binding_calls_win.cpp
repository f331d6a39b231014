// The binder, the audio service restart and the host probes behind the service's platform.
#include <windows.h>

#include "windows_platform_win.h"

namespace pelwark {

namespace {

const char kNotBuiltIn[] = "endpoint binding is not built into this service";

}  // namespace

int32_t WindowsServicePlatform::BindRenderEndpoint(std::string_view, std::string& message) {
    message = kNotBuiltIn;
    return E_NOTIMPL;
}

int32_t WindowsServicePlatform::UnbindRenderEndpoint(std::string_view, std::string& message) {
    message = kNotBuiltIn;
    return E_NOTIMPL;
}

int32_t WindowsServicePlatform::GetEndpointBindingStatus(std::string_view,
                                                         EndpointBindResult& result) {
    result = EndpointBindResult{};
    result.error_code = E_NOTIMPL;
    return result.error_code;
}

int32_t WindowsServicePlatform::RestartAudioService(std::string& message) {
    message = kNotBuiltIn;
    return E_NOTIMPL;
}

ApoHostStatus WindowsServicePlatform::GetApoHostStatus() { return ApoHostStatus{}; }

AudioEngineStatus WindowsServicePlatform::GetAudioEngineStatus() { return AudioEngineStatus{}; }

}  // namespace pelwark
