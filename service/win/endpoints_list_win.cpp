// Listing the active endpoints of both directions and looking one up by id.
#include <windows.h>
#include <wrl/client.h>

#include <utility>

#include "endpoints.h"

using Microsoft::WRL::ComPtr;

namespace pelwark {
namespace {

// The active endpoints of one direction and their number.
HRESULT ActiveEndpoints(IMMDeviceEnumerator* enumerator, EDataFlow flow,
                        ComPtr<IMMDeviceCollection>& collection, UINT& count) {
    // DEVICE_STATE_ACTIVE limits the collection to active endpoints of this flow. Disabled,
    // unplugged and absent endpoints never show up in a listing or a lookup.
    HRESULT hr = enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.GetAddressOf());
    if (FAILED(hr)) return hr;
    // A call that reports success but hands back no collection is turned into E_POINTER, so
    // callers can use the collection without a null check.
    if (!collection) return E_POINTER;
    // count is zeroed before GetCount, so it holds a defined value even when that call fails.
    count = 0;
    return collection->GetCount(&count);
}

// Device `index` of the collection and its id.
HRESULT DeviceAt(IMMDeviceCollection* collection, UINT index, ComPtr<IMMDevice>& device,
                 std::wstring& id) {
    const HRESULT hr = collection->Item(index, device.GetAddressOf());
    if (FAILED(hr)) return hr;
    return GetDeviceId(device.Get(), id);
}

}  // namespace

HRESULT EnumerateEndpoints(IMMDeviceEnumerator* enumerator, EDataFlow flow,
                           std::wstring_view default_id, std::wstring_view selected_id,
                           std::vector<EndpointRecord>& records) {
    if (!enumerator) return E_POINTER;
    try {
        ComPtr<IMMDeviceCollection> collection;
        UINT count = 0;
        HRESULT hr = ActiveEndpoints(enumerator, flow, collection, count);
        if (FAILED(hr)) return hr;
        // Existing entries in records are kept and the new ones are appended, with one reservation
        // for the whole direction. For example, 3 records with capacity 4 and count 2 reserve room
        // for 5. When the capacity already suffices, nothing is reserved.
        if (records.size() + count > records.capacity()) records.reserve(records.size() + count);

        for (UINT i = 0; i < count; ++i) {
            ComPtr<IMMDevice> device;
            std::wstring id;
            hr = DeviceAt(collection.Get(), i, device, id);
            // One unreadable device ends the whole listing with its error. Records pushed before
            // that point stay in records.
            if (FAILED(hr)) return hr;
            std::wstring name;
            // A device whose friendly name cannot be read is listed under its id instead.
            if (FAILED(GetDeviceFriendlyName(device.Get(), name))) name = id;

            EndpointRecord record;
            record.id = WideToUtf8Strict(id);
            record.name = WideToUtf8Strict(name);
            // Both flags compare the wide ids as they stand. One record can carry both flags, for
            // example when no selection is stored and selected_id is the default id.
            record.is_default = std::wstring_view(id) == default_id;
            record.is_selected = std::wstring_view(id) == selected_id;
            // The peak level and the session list are read per device while listing.
            // ListSessionProcesses returns whatever it gathered rather than failing, so sessions
            // never make the listing fail.
            record.peak = GetPeakLevel(device.Get());
            record.sessions = ListSessionProcesses(device.Get());
            records.push_back(std::move(record));
        }
        return S_OK;
    } catch (...) {
        // Anything thrown in the loop, from allocation or conversion, ends up as this one code.
        return E_OUTOFMEMORY;
    }
}

// Builds its own enumerator on every call. Returns S_OK at the first device whose id matches and
// kEndpointNotFound after a full pass without a match. A device that cannot be read stops the
// search with its error, even when a later device would have matched.
HRESULT FindActiveEndpoint(EDataFlow flow, std::wstring_view id) {
    try {
        ComPtr<IMMDeviceEnumerator> enumerator;
        HRESULT hr = CreateDeviceEnumerator(enumerator.GetAddressOf());
        if (FAILED(hr)) return hr;
        ComPtr<IMMDeviceCollection> collection;
        UINT count = 0;
        hr = ActiveEndpoints(enumerator.Get(), flow, collection, count);
        if (FAILED(hr)) return hr;
        for (UINT i = 0; i < count; ++i) {
            ComPtr<IMMDevice> device;
            std::wstring device_id;
            hr = DeviceAt(collection.Get(), i, device, device_id);
            if (FAILED(hr)) return hr;
            if (std::wstring_view(device_id) == id) return S_OK;
        }
        return kEndpointNotFound;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

DevicesSnapshot SnapshotDevices(const EndpointSelection& selection) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    const HRESULT hr = CreateDeviceEnumerator(enumerator.GetAddressOf());
    // When no enumerator can be created, the snapshot carries no endpoints, only that error.
    if (FAILED(hr)) {
        DevicesSnapshot empty;
        empty.error_code = hr;
        return empty;
    }
    return SnapshotDevicesFrom(enumerator.Get(), selection);
}

DevicesSnapshot SnapshotDevicesFrom(IMMDeviceEnumerator* enumerator,
                                    const EndpointSelection& selection) {
    DevicesSnapshot snapshot;
    if (!enumerator) {
        snapshot.error_code = E_POINTER;
        return snapshot;
    }
    try {
        std::wstring default_render, default_capture;
        const HRESULT render_lookup = GetDefaultEndpointId(enumerator, eRender, default_render);
        // A failed default lookup is not fatal here. The id is emptied and the failure is kept for
        // the check after listing.
        if (FAILED(render_lookup)) default_render.clear();
        const HRESULT capture_lookup = GetDefaultEndpointId(enumerator, eCapture, default_capture);
        if (FAILED(capture_lookup)) default_capture.clear();

        // An empty stored selection falls back to the default of that direction. The references
        // bind to either the selection's string or the local default, and both outlive their use
        // below.
        const std::wstring& selected_render = selection.render.empty() ? default_render : selection.render;
        const std::wstring& selected_capture =
            selection.capture.empty() ? default_capture : selection.capture;

        HRESULT hr = EnumerateEndpoints(enumerator, eRender, default_render, selected_render,
                                        snapshot.render);
        // A render failure skips the capture listing. The id fields below are still filled either
        // way.
        if (FAILED(hr)) {
            snapshot.error_code = hr;
        } else {
            hr = EnumerateEndpoints(enumerator, eCapture, default_capture, selected_capture,
                                    snapshot.capture);
            // Zero marks success. The default checks below may still replace it.
            snapshot.error_code = FAILED(hr) ? hr : 0;
        }

        snapshot.default_render_endpoint_id = WideToUtf8Strict(default_render);
        snapshot.default_capture_endpoint_id = WideToUtf8Strict(default_capture);
        snapshot.selected_render_endpoint_id = WideToUtf8Strict(selected_render);
        snapshot.selected_capture_endpoint_id = WideToUtf8Strict(selected_capture);

        // A missing default only counts as the error when its list came back empty too
        // (a computer without capture devices, say).
        if (snapshot.error_code == 0) {
            // Render is tested first. For example, if the render lookup failed but two render
            // records exist, and the capture lookup failed with no capture records, the render
            // test does not match and capture_lookup becomes the error.
            if (FAILED(render_lookup) && snapshot.render.empty()) {
                snapshot.error_code = render_lookup;
            } else if (FAILED(capture_lookup) && snapshot.capture.empty()) {
                snapshot.error_code = capture_lookup;
            }
        }
    } catch (...) {
        // Fields and records filled before the throw stay in the snapshot.
        snapshot.error_code = E_OUTOFMEMORY;
    }
    return snapshot;
}

}  // namespace pelwark
