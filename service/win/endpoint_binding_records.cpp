/*
 * Stores and removes, under each endpoint's DevBinding record key in HKLM, what an unbind needs:
 * which mode-list values a bind wrote and which legacy class id it moved. Reads go straight to the
 * full path through GetValue and treat any failure as no record. Writes first create the key with
 * set-value access only. Deleting one record's pair of values leaves the other record and the key
 * itself in place, while DeleteBindingRecords removes the whole GUID subkey from its parent.
 */
#include "endpoint_binding_records.h"

#include "endpoint_binding_ids.h"
#include "endpoint_binding_values.h"
#include "win32_error.h"
#include "wide_text_lists.h"

namespace pelwark {
namespace {

const wchar_t kAddedModeList[] = L"AddedModeList";
const wchar_t kAddedModeListValues[] = L"AddedModeListValues";
const wchar_t kMigratedLegacyModeEffect[] = L"MigratedLegacyModeEffect";
const wchar_t kMigratedLegacyWasInChain[] = L"MigratedLegacyWasInChain";

bool ReadDword(RegistryAccess& registry, std::string_view guid, const wchar_t* name, DWORD& value) {
    DWORD size = sizeof(value);
    return registry.GetValue(HKEY_LOCAL_MACHINE, DevBindingRecordPath(guid), name, RRF_RT_REG_DWORD,
                             &value, &size) == ERROR_SUCCESS;
}

LSTATUS SetDword(RegistryKey& key, const wchar_t* name, DWORD value) {
    return key.registry().SetValue(key.get(), name, REG_DWORD, &value, sizeof(value));
}

LSTATUS CreateRecordKey(RegistryAccess& registry, std::string_view guid, RegistryKey& key) {
    return registry.CreateKey(HKEY_LOCAL_MACHINE, DevBindingRecordPath(guid), KEY_SET_VALUE,
                              key.put());
}

void DeleteRecordValues(RegistryAccess& registry, std::string_view guid, const wchar_t* first,
                        const wchar_t* second) {
    RegistryKey key(registry);
    if (registry.OpenKey(HKEY_LOCAL_MACHINE, DevBindingRecordPath(guid), KEY_SET_VALUE, key.put()) !=
        ERROR_SUCCESS) {
        return;
    }
    registry.DeleteValue(key.get(), first);
    registry.DeleteValue(key.get(), second);
}

}  // namespace

unsigned ReadAddedModeListRecord(std::string_view guid, RegistryAccess& registry) {
    DWORD flag = 0;
    // Anything but a readable DWORD equal to 1 counts as no record, so a missing key, another type
    // or a stored 0 all give 0.
    if (!ReadDword(registry, guid, kAddedModeList, flag) || flag != 1) return 0;
    DWORD values = 0;
    // Only a nonzero mask made of known bits is trusted: a stored 2 returns 2, while 0, 4 or 5
    // fall back to kBothModeLists (3), as does a record with no per-value DWORD at all.
    if (ReadDword(registry, guid, kAddedModeListValues, values) && values != 0 &&
        (values & ~kBothModeLists) == 0) {
        return values;
    }
    return kBothModeLists;
}

void WriteAddedModeListRecord(std::string_view guid, unsigned added, RegistryAccess& registry) {
    RegistryKey key(registry);
    if (CreateRecordKey(registry, guid, key) != ERROR_SUCCESS) return;
    // Both SetValue results are ignored; the flag is written first, so if only it lands the reader
    // still returns both bits.
    SetDword(key, kAddedModeList, 1);
    // Unknown bits are masked away; an added of 0 stores 0, which the reader also maps back to
    // both lists.
    SetDword(key, kAddedModeListValues, added & kBothModeLists);
}

bool ReadMigratedLegacyModeEffect(std::string_view guid, std::string& text,
                                  RegistryAccess& registry) {
    text.clear();
    wchar_t buffer[128] = {};
    // The size is in bytes, 256 for 128 units; a longer stored string fails the read, so text past
    // 127 characters reads as absent.
    DWORD size = sizeof(buffer);
    if (registry.GetValue(HKEY_LOCAL_MACHINE, DevBindingRecordPath(guid), kMigratedLegacyModeEffect,
                          RRF_RT_REG_SZ, buffer, &size) != ERROR_SUCCESS) {
        return false;
    }
    // Forces a terminator even when the stored data filled the buffer without one.
    buffer[127] = L'\0';
    text = WideToAscii(buffer);
    // An empty stored string is reported as no record.
    return !text.empty();
}

bool ReadMigratedLegacyWasInChain(std::string_view guid, RegistryAccess& registry) {
    DWORD flag = 0;
    return ReadDword(registry, guid, kMigratedLegacyWasInChain, flag) && flag == 1;
}

HRESULT WriteMigratedLegacyModeEffect(std::string_view guid, std::string_view text, bool was_in_chain,
                                      RegistryAccess& registry) {
    RegistryKey key(registry);
    LSTATUS status = CreateRecordKey(registry, guid, key);
    if (status != ERROR_SUCCESS) return HresultFromWin32(status);
    const std::wstring wide = AsciiToWide(text);
    status = registry.SetValue(key.get(), kMigratedLegacyModeEffect, REG_SZ, wide.c_str(),
                               static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return HresultFromWin32(status);
    if (was_in_chain) {
        status = SetDword(key, kMigratedLegacyWasInChain, 1);
    } else {
        // The flag is removed rather than set to 0; a missing flag already reads as false, so
        // not-found counts as success.
        status = registry.DeleteValue(key.get(), kMigratedLegacyWasInChain);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    return status == ERROR_SUCCESS ? S_OK : HresultFromWin32(status);
}

void DeleteAddedModeListRecord(std::string_view guid, RegistryAccess& registry) {
    DeleteRecordValues(registry, guid, kAddedModeList, kAddedModeListValues);
}

void DeleteMigratedLegacyModeEffect(std::string_view guid, RegistryAccess& registry) {
    DeleteRecordValues(registry, guid, kMigratedLegacyModeEffect, kMigratedLegacyWasInChain);
}

void DeleteBindingRecords(std::string_view guid, RegistryAccess& registry) {
    RegistryKey parent(registry);
    if (registry.OpenKey(HKEY_LOCAL_MACHINE, kDevBindingPath, KEY_WRITE, parent.put()) !=
        ERROR_SUCCESS) {
        return;
    }
    registry.DeleteSubkey(parent.get(), AsciiToWide(guid));
}

}  // namespace pelwark
