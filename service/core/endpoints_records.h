// What the service knows and reports about audio endpoints. Plain data, so the documents that
// print it build and are tested without Windows; the Core Audio side is service/win/endpoints.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelwark {

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): the id is not among the active endpoints of its direction.
constexpr std::int32_t kEndpointNotFound = static_cast<std::int32_t>(0x80070490u);

// The service's own endpoint choice; ids as IMMDevice::GetId gives them (UTF-16).
// Empty means "follow the Windows default endpoint of the multimedia role".
struct EndpointSelection {
    std::wstring render;
    std::wstring capture;
};

struct EndpointRecord {
    std::string id;    // UTF-8
    std::string name;  // friendly name, or the id when it cannot be read
    bool is_default = false;
    bool is_selected = false;
    float peak = 0.0f;  // 0 when the meter is unavailable
    std::vector<std::string> sessions;  // process name per active session, in Windows' order
};

struct DevicesSnapshot {
    std::vector<EndpointRecord> render;
    std::vector<EndpointRecord> capture;
    std::string default_render_endpoint_id;
    std::string default_capture_endpoint_id;
    std::string selected_render_endpoint_id;   // effective: the default when nothing is selected
    std::string selected_capture_endpoint_id;
    std::int32_t error_code = 0;  // HRESULT; 0 when the lists are complete
};

struct RenderVolumeStatus {
    bool available = false;
    float volume = 0.0f;
    bool muted = false;
    std::int32_t error_code = 0;  // HRESULT of the step that failed
};

}  // namespace pelwark
