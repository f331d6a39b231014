#include "windows_platform_win.h"

#include "endpoints.h"

namespace pelwark {

std::string WindowsServicePlatform::ResolveRenderEndpointId(const EndpointSelection& selection) {
    return pelwark::ResolveRenderEndpointId(selection);
}

RenderVolumeStatus WindowsServicePlatform::ReadRenderVolumeAndMute(std::wstring_view endpoint_id) {
    return pelwark::ReadRenderVolumeAndMute(endpoint_id);
}

DevicesSnapshot WindowsServicePlatform::SnapshotDevices(const EndpointSelection& selection) {
    return pelwark::SnapshotDevices(selection);
}

int32_t WindowsServicePlatform::SelectRenderEndpoint(EndpointSelection& selection,
                                                     std::string_view id) {
    return pelwark::SelectRenderEndpoint(selection, id);
}

int32_t WindowsServicePlatform::SelectCaptureEndpoint(EndpointSelection& selection,
                                                      std::string_view id) {
    return pelwark::SelectCaptureEndpoint(selection, id);
}

int32_t WindowsServicePlatform::SetRenderVolume(std::wstring_view endpoint_id, float level) {
    return pelwark::SetRenderVolume(endpoint_id, level);
}

int32_t WindowsServicePlatform::SetRenderMute(std::wstring_view endpoint_id, bool muted) {
    return pelwark::SetRenderMute(endpoint_id, muted);
}

}  // namespace pelwark
