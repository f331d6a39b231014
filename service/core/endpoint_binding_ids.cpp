/*
 * Checks render endpoint ids, takes their GUID text and builds the registry paths and fixed names
 * the binder uses from it. ParseRenderEndpointId takes the text after the last ".{" (or the whole
 * id) and accepts it only when IsGuidText does. That accepted text is what
 * EndpointFxPropertiesPath and DevBindingRecordPath expect.
 */
#include "endpoint_binding_ids.h"

namespace pelwark {
namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

const wchar_t kCompositeModeEffectValue[] = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14";
const wchar_t kLegacyModeEffectValue[] = L"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},6";
const wchar_t kStreamingProcessingModesValue[] = L"{d3993a3f-99c2-4402-b5ec-a92a0367664b},6";
const wchar_t kOffloadProcessingModesValue[] = L"{d3993a3f-99c2-4402-b5ec-a92a0367664b},12";
const wchar_t kDevBindingPath[] = L"SOFTWARE\\Pelwark\\DevBinding";

bool IsGuidText(std::string_view text) {
    // Index 0 is '{' and 37 is '}'; between them, indices 9, 14, 19 and 24 must be dashes and all
    // others hex digits, giving the 8-4-4-4-12 groups.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const bool dash_place = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash_place ? text[i] != '-' : !IsHexDigit(text[i])) return false;
    }
    return true;
}

bool ParseRenderEndpointId(std::string_view endpoint_id, std::string& guid_text) {
    // Cleared first so guid_text is empty whenever the id is rejected.
    guid_text.clear();
    std::string_view candidate = endpoint_id;
    if (endpoint_id.size() >= 2) {
        // The last ".{" is used; substr(dot + 1) starts at the '{'. For "a.b.{…}" the dot is at 3
        // and the candidate starts at 4.
        const std::size_t dot = endpoint_id.rfind(".{");
        if (dot != std::string_view::npos) candidate = endpoint_id.substr(dot + 1);
    }
    if (!IsGuidText(candidate)) return false;
    guid_text.assign(candidate);
    return true;
}

std::string RenderApoClsidString() { return "{631D9145-CACF-44D7-861B-5D82ADD8C84F}"; }

TextList DefaultProcessingModes() {
    return {
        "{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}",  // DEFAULT
        "{4780004E-7133-41D8-8C74-660DADD2C0EE}",  // MEDIA
        "{B26FEB0D-EC94-477C-9494-D1AB8E753F6E}",  // MOVIE
        "{98951333-B9CD-48B1-A0A3-FF40682D73F7}",  // COMMUNICATIONS
        "{FC1CFC9B-B9D6-4CFA-B5E0-4BB2166878B2}",  // SPEECH
        "{9CF2A70B-F377-403B-BD6B-360863E0355C}",  // NOTIFICATION
    };
}

// The GUID text is inserted unchanged, letter case included.
std::wstring EndpointFxPropertiesPath(std::string_view guid_text) {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\" +
           AsciiToWide(guid_text) + L"\\FxProperties";
}

std::wstring DevBindingRecordPath(std::string_view guid_text) {
    return std::wstring(kDevBindingPath) + L"\\" + AsciiToWide(guid_text);
}

}  // namespace pelwark
