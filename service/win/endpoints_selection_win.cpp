// The service's own choice of render and capture endpoint. It never changes the Windows default.
#include <windows.h>
#include <wrl/client.h>

#include <utility>

#include "endpoints.h"

using Microsoft::WRL::ComPtr;

namespace pelwark {
namespace {

HRESULT SelectEndpoint(EDataFlow flow, std::wstring& field, std::string_view id_utf8) {
    try {
        std::wstring id = Utf8ToWideStrict(id_utf8);
        if (id.empty()) return E_INVALIDARG;
        const HRESULT hr = FindActiveEndpoint(flow, id);
        if (SUCCEEDED(hr)) field = std::move(id);
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT SelectRenderEndpoint(EndpointSelection& selection, std::string_view id_utf8) {
    return SelectEndpoint(eRender, selection.render, id_utf8);
}

HRESULT SelectCaptureEndpoint(EndpointSelection& selection, std::string_view id_utf8) {
    return SelectEndpoint(eCapture, selection.capture, id_utf8);
}

std::string ResolveRenderEndpointId(const EndpointSelection& selection) {
    try {
        // A stored selection is not checked again: it may name an endpoint removed since.
        if (!selection.render.empty()) return WideToUtf8Strict(selection.render);
        ComPtr<IMMDeviceEnumerator> enumerator;
        if (FAILED(CreateDeviceEnumerator(enumerator.GetAddressOf()))) return {};
        std::wstring id;
        if (FAILED(GetDefaultEndpointId(enumerator.Get(), eRender, id))) return {};
        return WideToUtf8Strict(id);
    } catch (...) {
        return {};
    }
}

}  // namespace pelwark
