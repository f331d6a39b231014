/*
 * Reads and writes the values of one endpoint's FxProperties key through the key's own
 * RegistryAccess: generic multi-strings, the composite chain, the legacy single mode effect and
 * the two processing-mode lists. Multi-string reads query the size with no buffer, read into a
 * padded buffer and split it, reporting whether data past the first empty string would be lost on
 * write-back. The mode-list helpers speak one bitmask, taken from kModeListValues, so the bits
 * EnsureDefaultModeList returns are the same ones DeleteModeListValues accepts.
 */
#include "endpoint_binding_values.h"

#include "endpoint_binding_ids.h"
#include "registry_string_data.h"
#include "win32_error.h"

namespace pelwark {
namespace {

struct ModeListValue {
    unsigned bit;
    const wchar_t* name;
};
// Ties each mode-list value name to its mask bit; EnsureDefaultModeList and DeleteModeListValues
// both walk this table in this order.
constexpr ModeListValue kModeListValues[] = {
    {kStreamingModeList, kStreamingProcessingModesValue},
    {kOffloadModeList, kOffloadProcessingModesValue},
};

// Reads a value's data into a zero-filled buffer two units longer than the data, so text that
// lacks its terminators still ends in NULs. An error is returned as its Win32 code.
LSTATUS ReadUnits(RegistryKey& key, const wchar_t* name, DWORD size, DWORD& type,
                  std::wstring& units) {
    // size / 2 rounds down, yet the two spare units still cover an odd trailing byte: 11 bytes
    // give 7 units, 14 bytes of room.
    units.assign(size / 2 + 2, L'\0');
    DWORD bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
    // The type is returned again so callers can check it against this read, not the earlier size
    // query.
    return key.registry().QueryValue(key.get(), name, &type, &units[0], &bytes);
}

WideTextList DefaultModesWide() {
    WideTextList modes;
    for (const auto& mode : DefaultProcessingModes()) modes.push_back(AsciiToWide(mode));
    return modes;
}

}  // namespace

HRESULT OpenEndpointFxProperties(std::string_view endpoint_id, REGSAM access, RegistryKey& key) {
    std::string guid;
    if (!ParseRenderEndpointId(endpoint_id, guid)) return E_INVALIDARG;
    const LSTATUS status =
        key.registry().OpenKey(HKEY_LOCAL_MACHINE, EndpointFxPropertiesPath(guid), access, key.put());
    return status == ERROR_SUCCESS ? S_OK : HresultFromWin32(status);
}

HRESULT ReadMultiStringValue(RegistryKey& key, const wchar_t* name, WideTextList& list,
                             bool& present, bool* intact) {
    list.clear();
    present = false;
    if (intact != nullptr) *intact = true;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = key.registry().QueryValue(key.get(), name, &type, nullptr, &size);
    // Absent is not an error: S_OK with present false and an empty list.
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    if (status != ERROR_SUCCESS) return HresultFromWin32(status);
    present = true;
    // present is already true here, so a caller can tell a wrongly typed value from a missing one.
    if (type != REG_MULTI_SZ) return HresultFromWin32(ERROR_INVALID_DATATYPE);
    // Fewer than 2 bytes hold not even one terminator, so this is a present but empty list.
    if (size < 2) return S_OK;

    std::wstring units;
    status = ReadUnits(key, name, size, type, units);
    if (status != ERROR_SUCCESS) return HresultFromWin32(status);
    // Checked again because the value can be rewritten between the size query and this read.
    if (type != REG_MULTI_SZ) return HresultFromWin32(ERROR_INVALID_DATATYPE);
    const bool whole = SplitMultiString(units, list);
    if (intact != nullptr) *intact = whole;
    return S_OK;
}

HRESULT WriteMultiStringValue(RegistryKey& key, const wchar_t* name, const WideTextList& list) {
    // An empty list removes the value instead of writing one; a value already missing counts as
    // done.
    if (list.empty()) {
        const LSTATUS status = key.registry().DeleteValue(key.get(), name);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK
                                                                          : HresultFromWin32(status);
    }
    // The byte count is the joined data's full length, so whatever terminators JoinMultiString
    // adds are stored with it.
    const std::wstring data = JoinMultiString(list);
    const LSTATUS status =
        key.registry().SetValue(key.get(), name, REG_MULTI_SZ, data.data(),
                                static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    return status == ERROR_SUCCESS ? S_OK : HresultFromWin32(status);
}

HRESULT ReadCompositeModeEffectChain(RegistryKey& key, WideTextList& chain, bool& present,
                                     bool* intact) {
    return ReadMultiStringValue(key, kCompositeModeEffectValue, chain, present, intact);
}

HRESULT WriteCompositeModeEffectChain(RegistryKey& key, const WideTextList& chain) {
    return WriteMultiStringValue(key, kCompositeModeEffectValue, chain);
}

bool ReadLegacyModeEffect(RegistryKey& key, std::string& text, bool* movable) {
    text.clear();
    if (movable != nullptr) *movable = false;
    DWORD type = 0;
    DWORD size = 0;
    // A missing or unreadable value, or one under a single unit, means no legacy effect.
    if (key.registry().QueryValue(key.get(), kLegacyModeEffectValue, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < 2) {
        return false;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return false;
    std::wstring units;
    if (ReadUnits(key, kLegacyModeEffectValue, size, type, units) != ERROR_SUCCESS) return false;
    std::wstring wide_text;
    const bool nothing_after = SplitSingleString(units, wide_text);
    text = WideToAscii(wide_text);
    // The text is still returned when not movable, so callers can see a value they must leave
    // where it is.
    if (movable != nullptr) *movable = type == REG_SZ && nothing_after && IsGuidText(text);
    return !text.empty();
}

HRESULT WriteLegacyModeEffect(RegistryKey& key, std::string_view text) {
    const std::wstring wide = AsciiToWide(text);
    const LSTATUS status =
        key.registry().SetValue(key.get(), kLegacyModeEffectValue, REG_SZ, wide.c_str(),
                                static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    return status == ERROR_SUCCESS ? S_OK : HresultFromWin32(status);
}

HRESULT DeleteLegacyModeEffect(RegistryKey& key) {
    const LSTATUS status = key.registry().DeleteValue(key.get(), kLegacyModeEffectValue);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK
                                                                      : HresultFromWin32(status);
}

HRESULT InspectLegacySlot(RegistryKey& key, std::string_view text, LegacySlot& slot) {
    // Starting at kTaken means every failure path below leaves a slot that refuses overwriting.
    slot = LegacySlot::kTaken;
    DWORD type = 0;
    DWORD size = 0;
    const LSTATUS status =
        key.registry().QueryValue(key.get(), kLegacyModeEffectValue, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        slot = LegacySlot::kEmpty;
        return S_OK;
    }
    if (status != ERROR_SUCCESS) return HresultFromWin32(status);
    std::string current;
    bool movable = false;
    // A present value that is unreadable, empty, not a plain REG_SZ GUID, followed by more data,
    // or a different id stays kTaken.
    if (ReadLegacyModeEffect(key, current, &movable) && movable && EqualsNoCase(current, text)) {
        slot = LegacySlot::kHoldsIt;
    }
    return S_OK;
}

unsigned EnsureDefaultModeList(RegistryKey& key, unsigned previously_added) {
    const WideTextList defaults = DefaultModesWide();
    unsigned written = 0;
    for (const auto& value : kModeListValues) {
        WideTextList current;
        bool present = false;
        bool intact = true;
        // A value that cannot be read, or whose rewrite would drop data, is skipped: neither
        // written nor reported.
        if (FAILED(ReadMultiStringValue(key, value.name, current, present, &intact)) || !intact) {
            continue;
        }
        const bool ours = (previously_added & value.bit) != 0;
        // Example: previously_added 1 with the streaming list already equal to the defaults and
        // the offload list absent writes only offload and returns 2.
        const bool write = !present || (ours && current != defaults);
        // A bit is set only after a successful write, so the result names exactly the values this
        // call wrote.
        if (write && SUCCEEDED(WriteMultiStringValue(key, value.name, defaults))) {
            written |= value.bit;
        }
    }
    return written;
}

void DeleteModeListValues(RegistryKey& key, unsigned which) {
    for (const auto& value : kModeListValues) {
        // Delete results are ignored, so an already missing value does not stop the loop.
        if ((which & value.bit) != 0) key.registry().DeleteValue(key.get(), value.name);
    }
}

}  // namespace pelwark
