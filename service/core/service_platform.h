// Everything the routes and the status documents ask of the computer: audio endpoints, the
// effect binding, the audio service, the host probes and the preset and capture files. Windows
// implements it (service/app); tests drive every route with a fake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "endpoint_binding_result.h"
#include "endpoints_records.h"
#include "host_status_records.h"
#include "service_files.h"

namespace pelwark {

// Results are HRESULTs: negative on failure.
class ServicePlatform {
public:
    virtual ~ServicePlatform() = default;

    // The selected render endpoint id, else the Windows default one, else empty.
    virtual std::string ResolveRenderEndpointId(const EndpointSelection& selection) = 0;
    // An empty id addresses the Windows default render endpoint.
    virtual RenderVolumeStatus ReadRenderVolumeAndMute(std::wstring_view endpoint_id) = 0;
    virtual DevicesSnapshot SnapshotDevices(const EndpointSelection& selection) = 0;
    virtual int32_t SelectRenderEndpoint(EndpointSelection& selection, std::string_view id) = 0;
    virtual int32_t SelectCaptureEndpoint(EndpointSelection& selection, std::string_view id) = 0;
    virtual int32_t SetRenderVolume(std::wstring_view endpoint_id, float level) = 0;
    virtual int32_t SetRenderMute(std::wstring_view endpoint_id, bool muted) = 0;

    // The message is set on every path, success included.
    virtual int32_t BindRenderEndpoint(std::string_view endpoint_id, std::string& message) = 0;
    virtual int32_t UnbindRenderEndpoint(std::string_view endpoint_id, std::string& message) = 0;
    // Fills the record afresh; returns its error_code.
    virtual int32_t GetEndpointBindingStatus(std::string_view endpoint_id,
                                             EndpointBindResult& result) = 0;
    virtual int32_t RestartAudioService(std::string& message) = 0;

    virtual ApoHostStatus GetApoHostStatus() = 0;
    virtual AudioEngineStatus GetAudioEngineStatus() = 0;

    virtual ServiceFiles& Files() = 0;
};

}  // namespace pelwark
