// The service's view of the Windows audio endpoints (Core Audio MMDevice API): listing with
// names, defaults, peaks and session processes; the service's own render/capture choice; master
// volume and mute of the chosen render endpoint.
//
// Every function returns failures (HRESULTs, or partial/empty results where it gives a list or
// a string) and lets no exception out. Nothing is cached: each call builds its own enumerator.
// Callers must have joined COM's multithreaded apartment.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <string>
#include <string_view>
#include <vector>

#include "endpoints_records.h"
#include "text_encoding.h"

namespace pelwark {

// Core Audio steps.
HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator);
HRESULT GetDefaultEndpointId(IMMDeviceEnumerator* enumerator, EDataFlow flow, std::wstring& id);
HRESULT GetDeviceId(IMMDevice* device, std::wstring& id);
// E_UNEXPECTED when the friendly name is not a non-null UTF-16 string.
HRESULT GetDeviceFriendlyName(IMMDevice* device, std::wstring& name);
float GetPeakLevel(IMMDevice* device);  // 0 when the meter is unavailable or not finite
std::vector<std::string> ListSessionProcesses(IMMDevice* device);
std::string ProcessNameForPid(DWORD pid);  // "system" for 0, "pid N" when it cannot be named
// Appends the active endpoints of one direction to `records`.
HRESULT EnumerateEndpoints(IMMDeviceEnumerator* enumerator, EDataFlow flow,
                           std::wstring_view default_id, std::wstring_view selected_id,
                           std::vector<EndpointRecord>& records);
// S_OK when the id is among the active endpoints of that direction, else kEndpointNotFound.
HRESULT FindActiveEndpoint(EDataFlow flow, std::wstring_view id);

// Service operations.
DevicesSnapshot SnapshotDevices(const EndpointSelection& selection);
// SnapshotDevices on an enumerator the caller already holds (a null one fails with E_POINTER).
DevicesSnapshot SnapshotDevicesFrom(IMMDeviceEnumerator* enumerator,
                                    const EndpointSelection& selection);
HRESULT SelectRenderEndpoint(EndpointSelection& selection, std::string_view id_utf8);
HRESULT SelectCaptureEndpoint(EndpointSelection& selection, std::string_view id_utf8);
// The selected render id, else the Windows default render id, else empty.
std::string ResolveRenderEndpointId(const EndpointSelection& selection);

// Volume of one render endpoint; an empty id addresses the Windows default render endpoint.
// ActivateEndpointVolume hands its interface to the caller, who releases it.
HRESULT ActivateEndpointVolume(std::wstring_view id, IAudioEndpointVolume** volume);
RenderVolumeStatus ReadRenderVolumeAndMute(std::wstring_view id);
HRESULT SetRenderVolume(std::wstring_view id, float level);  // E_INVALIDARG outside 0..1 or NaN
HRESULT SetRenderMute(std::wstring_view id, bool mute);

}  // namespace pelwark
