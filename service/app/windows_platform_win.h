// The service's platform on Windows: Core Audio endpoints, the endpoint binder, the audio service,
// the host probes and the real file system.
#pragma once

#include "service_files_win.h"
#include "service_platform.h"

namespace pelwark {

class WindowsServicePlatform final : public ServicePlatform {
public:
    std::string ResolveRenderEndpointId(const EndpointSelection& selection) override;
    RenderVolumeStatus ReadRenderVolumeAndMute(std::wstring_view endpoint_id) override;
    DevicesSnapshot SnapshotDevices(const EndpointSelection& selection) override;
    int32_t SelectRenderEndpoint(EndpointSelection& selection, std::string_view id) override;
    int32_t SelectCaptureEndpoint(EndpointSelection& selection, std::string_view id) override;
    int32_t SetRenderVolume(std::wstring_view endpoint_id, float level) override;
    int32_t SetRenderMute(std::wstring_view endpoint_id, bool muted) override;

    int32_t BindRenderEndpoint(std::string_view endpoint_id, std::string& message) override;
    int32_t UnbindRenderEndpoint(std::string_view endpoint_id, std::string& message) override;
    int32_t GetEndpointBindingStatus(std::string_view endpoint_id,
                                     EndpointBindResult& result) override;
    int32_t RestartAudioService(std::string& message) override;
    ApoHostStatus GetApoHostStatus() override;
    AudioEngineStatus GetAudioEngineStatus() override;

    ServiceFiles& Files() override { return files_; }

private:
    WindowsServiceFiles files_;
};

}  // namespace pelwark
