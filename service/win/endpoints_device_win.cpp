// Single-device Core Audio steps: enumerator, ids, friendly name, peak meter.
#include <windows.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <wrl/client.h>

#include <cmath>

#include "audio_meter_information.h"
#include "endpoints.h"

// The property keys are defined (not only declared) in this one file.
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

using Microsoft::WRL::ComPtr;

namespace pelwark {
namespace {

// Clears a PROPVARIANT on every path once GetValue has been called.
class ScopedPropVariant {
public:
    // PropVariantInit leaves the variant empty, so the destructor's PropVariantClear is harmless
    // when GetValue is never reached or fails.
    ScopedPropVariant() { PropVariantInit(&value_); }
    ~ScopedPropVariant() { PropVariantClear(&value_); }
    // Copies are forbidden because each would clear the same owned string.
    ScopedPropVariant(const ScopedPropVariant&) = delete;
    ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
    // Hands out the address so GetValue fills the very value this object clears later.
    PROPVARIANT* get() { return &value_; }

private:
    PROPVARIANT value_;
};

}  // namespace

HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(enumerator));
}

HRESULT GetDefaultEndpointId(IMMDeviceEnumerator* enumerator, EDataFlow flow, std::wstring& id) {
    if (!enumerator) return E_POINTER;
    ComPtr<IMMDevice> device;
    // The default is always looked up for the eMultimedia role.
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(flow, eMultimedia, device.GetAddressOf());
    if (FAILED(hr)) return hr;
    return GetDeviceId(device.Get(), id);
}

HRESULT GetDeviceId(IMMDevice* device, std::wstring& id) {
    if (!device) return E_POINTER;
    LPWSTR text = nullptr;
    const HRESULT hr = device->GetId(&text);
    if (FAILED(hr)) {
        // Freed on failure too; CoTaskMemFree accepts null.
        CoTaskMemFree(text);
        return hr;
    }
    HRESULT result = S_OK;
    try {
        // A successful GetId that yields null becomes an empty id rather than a failure.
        id.assign(text ? text : L"");
    } catch (...) {
        result = E_OUTOFMEMORY;
    }
    CoTaskMemFree(text);
    return result;
}

HRESULT GetDeviceFriendlyName(IMMDevice* device, std::wstring& name) {
    if (!device) return E_POINTER;
    try {
        ComPtr<IPropertyStore> store;
        HRESULT hr = device->OpenPropertyStore(STGM_READ, store.GetAddressOf());
        if (FAILED(hr)) return hr;
        // A success code with no store is refused instead of dereferenced.
        if (!store) return E_POINTER;
        ScopedPropVariant value;
        hr = store->GetValue(PKEY_Device_FriendlyName, value.get());
        if (FAILED(hr)) return hr;
        if (value.get()->vt != VT_LPWSTR || value.get()->pwszVal == nullptr) return E_UNEXPECTED;
        name.assign(value.get()->pwszVal);
        return S_OK;
    } catch (...) {
        // Any exception is reported as out of memory; the scoped variant is cleared during
        // unwinding.
        return E_OUTOFMEMORY;
    }
}

float GetPeakLevel(IMMDevice* device) {
    if (!device) return 0.0f;
    ComPtr<IAudioMeterInformation> meter;
    if (FAILED(device->Activate(__uuidof(IAudioMeterInformation), CLSCTX_INPROC_SERVER, nullptr,
                                reinterpret_cast<void**>(meter.GetAddressOf()))) ||
        !meter) {
        return 0.0f;
    }
    float peak = 0.0f;
    // A NaN or infinite peak is reported as 0, so callers only ever see finite levels.
    if (FAILED(meter->GetPeakValue(&peak)) || !std::isfinite(peak)) return 0.0f;
    return peak;
}

}  // namespace pelwark
