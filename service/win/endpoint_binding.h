// Puts the render effect into one render endpoint's composite mode-effect chain, takes it out
// again, and reports whether an endpoint is bound. The audio engine picks a change up only when it
// next builds the endpoint's graph (RestartAudioService forces that).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "endpoint_binding_result.h"
#include "registry_access.h"

namespace pelwark {

// S_OK on success, also when nothing had to change; the message is set on every path.
HRESULT ApplyEndpointBinding(std::string_view endpoint_id, bool attach, std::string& message,
                             RegistryAccess& registry = SystemRegistry());
HRESULT BindRenderEndpoint(std::string_view endpoint_id, std::string& message,
                           RegistryAccess& registry = SystemRegistry());
HRESULT UnbindRenderEndpoint(std::string_view endpoint_id, std::string& message,
                             RegistryAccess& registry = SystemRegistry());

// Fills the record afresh; the result equals its error_code.
HRESULT GetEndpointBindingStatus(std::string_view endpoint_id, EndpointBindResult& result,
                                 RegistryAccess& registry = SystemRegistry());

}  // namespace pelwark
