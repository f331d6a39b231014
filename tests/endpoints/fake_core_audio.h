// Scriptable stand-ins for the Core Audio objects, for the paths a live audio server cannot
// produce (sessions and peak meters are missing under Wine; failures on demand).
// The test owns every fake; reference counts only track what the code under test still holds,
// so outstanding() == 0 at the end proves every interface it obtained was released.
#pragma once

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <propsys.h>

#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "audio_meter_information.h"

namespace pelwark::test {

template <class Interface>
class FakeUnknown : public Interface {
public:
    virtual ~FakeUnknown() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || Implements(iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs_); }
    long outstanding() const { return refs_; }

    // Hands this object out through an out-parameter, as COM does.
    template <class Out>
    HRESULT GiveTo(Out** out) {
        AddRef();
        *out = static_cast<Out*>(static_cast<Interface*>(this));
        return S_OK;
    }

protected:
    virtual bool Implements(REFIID iid) const { return IsEqualIID(iid, __uuidof(Interface)); }

private:
    long refs_ = 0;
};

inline LPWSTR CoTaskCopy(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) wcscpy(copy, text.c_str());
    return copy;
}

class FakeMeter : public FakeUnknown<IAudioMeterInformation> {
public:
    float peak = 0.0f;
    HRESULT peak_hr = S_OK;
    HRESULT STDMETHODCALLTYPE GetPeakValue(float* value) override {
        *value = peak;
        return peak_hr;
    }
    HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32, float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
};

class FakeSession : public FakeUnknown<IAudioSessionControl2> {
public:
    AudioSessionState state = AudioSessionStateActive;
    HRESULT state_hr = S_OK;
    DWORD pid = 0;
    HRESULT pid_hr = S_OK;
    bool has_control2 = true;

    HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* value) override {
        *value = state;
        return state_hr;
    }
    HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* value) override {
        *value = pid;
        return pid_hr;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDuckingPreference(WINBOOL) override { return E_NOTIMPL; }

protected:
    bool Implements(REFIID iid) const override {
        return IsEqualIID(iid, __uuidof(IAudioSessionControl)) ||
               (has_control2 && IsEqualIID(iid, __uuidof(IAudioSessionControl2)));
    }
};

class FakeSessionEnumerator : public FakeUnknown<IAudioSessionEnumerator> {
public:
    std::vector<FakeSession*> sessions;
    HRESULT count_hr = S_OK;
    HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
        *count = static_cast<int>(sessions.size());
        return count_hr;
    }
    HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** session) override {
        if (index < 0 || index >= static_cast<int>(sessions.size())) return E_INVALIDARG;
        return sessions[index]->GiveTo(session);
    }
};

class FakeSessionManager : public FakeUnknown<IAudioSessionManager2> {
public:
    FakeSessionEnumerator enumerator;
    HRESULT enumerator_hr = S_OK;
    HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** out) override {
        if (FAILED(enumerator_hr)) return enumerator_hr;
        return enumerator.GiveTo(out);
    }
    HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override {
        return E_NOTIMPL;
    }
};

class FakePropertyStore : public FakeUnknown<IPropertyStore> {
public:
    VARTYPE type = VT_LPWSTR;
    std::wstring name;
    bool null_text = false;
    HRESULT get_hr = S_OK;
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT* value) override {
        if (FAILED(get_hr)) return get_hr;
        value->vt = type;
        if (type == VT_LPWSTR) value->pwszVal = null_text ? nullptr : CoTaskCopy(name);
        if (type == VT_UI4) value->ulVal = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
};

class FakeDevice : public FakeUnknown<IMMDevice> {
public:
    FakeDevice() = default;
    FakeDevice(std::wstring device_id, std::wstring friendly_name) : id(std::move(device_id)) {
        store.name = std::move(friendly_name);
    }
    std::wstring id;
    HRESULT id_hr = S_OK;
    bool throw_on_id = false;  // stands for an allocation failure inside the call
    FakePropertyStore store;
    HRESULT store_hr = S_OK;
    FakeMeter* meter = nullptr;
    FakeSessionManager* sessions = nullptr;

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        *out = nullptr;
        if (meter && IsEqualIID(iid, __uuidof(IAudioMeterInformation))) {
            return meter->GiveTo(reinterpret_cast<IAudioMeterInformation**>(out));
        }
        if (sessions && IsEqualIID(iid, __uuidof(IAudioSessionManager2))) {
            return sessions->GiveTo(reinterpret_cast<IAudioSessionManager2**>(out));
        }
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** out) override {
        if (FAILED(store_hr)) return store_hr;
        return store.GiveTo(out);
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
        if (throw_on_id) throw std::bad_alloc();
        if (FAILED(id_hr)) return id_hr;
        *out = CoTaskCopy(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        *state = DEVICE_STATE_ACTIVE;
        return S_OK;
    }
};

class FakeCollection : public FakeUnknown<IMMDeviceCollection> {
public:
    std::vector<FakeDevice*> devices;
    HRESULT count_hr = S_OK;
    UINT fail_item_at = UINT_MAX;
    HRESULT item_hr = E_FAIL;
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        *count = static_cast<UINT>(devices.size());
        return count_hr;
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
        if (index == fail_item_at) return item_hr;
        if (index >= devices.size()) return E_INVALIDARG;
        return devices[index]->GiveTo(out);
    }
};

class FakeEnumerator : public FakeUnknown<IMMDeviceEnumerator> {
public:
    struct Direction {
        FakeCollection collection;
        HRESULT enum_hr = S_OK;
        FakeDevice* default_device = nullptr;  // null: the lookup fails with E_NOTFOUND
        int enumerations = 0;
    };
    Direction render;
    Direction capture;

    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD, IMMDeviceCollection** out) override {
        Direction& d = Pick(flow);
        ++d.enumerations;
        if (FAILED(d.enum_hr)) return d.enum_hr;
        return d.collection.GiveTo(out);
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
        Direction& d = Pick(flow);
        if (role != eMultimedia) return E_INVALIDARG;  // the service always asks for multimedia
        if (!d.default_device) return static_cast<HRESULT>(0x80070490u);
        return d.default_device->GiveTo(out);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }

private:
    Direction& Pick(EDataFlow flow) { return flow == eCapture ? capture : render; }
};

}  // namespace pelwark::test
