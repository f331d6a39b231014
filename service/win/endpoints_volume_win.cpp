// Master volume and mute of one render endpoint.
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "endpoints.h"

using Microsoft::WRL::ComPtr;

namespace pelwark {

// An empty id means the default render endpoint for the eMultimedia role; otherwise the endpoint
// is looked up by its id. *volume is cleared first, so every failure leaves it null. On success
// the caller owns the returned interface.
HRESULT ActivateEndpointVolume(std::wstring_view id, IAudioEndpointVolume** volume) {
    if (!volume) return E_POINTER;
    *volume = nullptr;
    try {
        ComPtr<IMMDeviceEnumerator> enumerator;
        HRESULT hr = CreateDeviceEnumerator(enumerator.GetAddressOf());
        if (FAILED(hr)) return hr;
        ComPtr<IMMDevice> device;
        if (id.empty()) {
            hr = enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.GetAddressOf());
        } else {
            // A wstring_view need not be null-terminated, and GetDevice takes a C string, so the
            // id is copied.
            const std::wstring terminated(id);
            hr = enumerator->GetDevice(terminated.c_str(), device.GetAddressOf());
        }
        if (FAILED(hr)) return hr;
        if (!device) return E_POINTER;
        hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                              reinterpret_cast<void**>(volume));
        // Success without an interface is reported as E_POINTER.
        if (SUCCEEDED(hr) && !*volume) return E_POINTER;
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

RenderVolumeStatus ReadRenderVolumeAndMute(std::wstring_view id) {
    RenderVolumeStatus status;
    ComPtr<IAudioEndpointVolume> volume;
    HRESULT hr = ActivateEndpointVolume(id, volume.GetAddressOf());
    float level = 0.0f;
    BOOL muted = FALSE;
    if (SUCCEEDED(hr)) hr = volume->GetMasterVolumeLevelScalar(&level);
    if (SUCCEEDED(hr)) hr = volume->GetMute(&muted);
    // A failed activation or either failed read leaves the status unavailable and carrying that
    // error. Volume and mute are filled only when both reads succeed.
    if (FAILED(hr)) {
        status.error_code = hr;
        return status;
    }
    status.available = true;
    status.volume = level;
    status.muted = muted != FALSE;
    return status;
}

HRESULT SetRenderVolume(std::wstring_view id, float level) {
    // Levels from 0.0 to 1.0 inclusive pass. For example, 1.5 or -0.1 is rejected before any
    // device is touched.
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;  // NaN fails both tests
    ComPtr<IAudioEndpointVolume> volume;
    const HRESULT hr = ActivateEndpointVolume(id, volume.GetAddressOf());
    if (FAILED(hr)) return hr;
    return volume->SetMasterVolumeLevelScalar(level, nullptr);
}

HRESULT SetRenderMute(std::wstring_view id, bool mute) {
    ComPtr<IAudioEndpointVolume> volume;
    const HRESULT hr = ActivateEndpointVolume(id, volume.GetAddressOf());
    if (FAILED(hr)) return hr;
    // With a null event context, the change is not tagged with any caller's GUID.
    return volume->SetMute(mute ? TRUE : FALSE, nullptr);
}

}  // namespace pelwark
