// What the binder records under HKLM\SOFTWARE\Pelwark\DevBinding\{GUID} so an unbind undoes only
// what a bind did: the mode-list values it wrote and the legacy mode effect it moved.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "registry_access.h"

namespace pelwark {

// Bits of the mode-list values the binder wrote (kStreamingModeList, kOffloadModeList); 0 when
// "AddedModeList" is not the DWORD 1. A record without the per-value bits means both values.
unsigned ReadAddedModeListRecord(std::string_view guid, RegistryAccess& registry = SystemRegistry());
// Sets "AddedModeList" to 1 and records which values were written; failures are not reported.
void WriteAddedModeListRecord(std::string_view guid, unsigned added,
                              RegistryAccess& registry = SystemRegistry());

// The class id text the binder moved out of the legacy slot; false when absent, of another type or
// longer than 127 characters.
bool ReadMigratedLegacyModeEffect(std::string_view guid, std::string& text,
                                  RegistryAccess& registry = SystemRegistry());
// Whether the chain already held that class id before the bind, so unbind must leave it there.
bool ReadMigratedLegacyWasInChain(std::string_view guid, RegistryAccess& registry = SystemRegistry());
HRESULT WriteMigratedLegacyModeEffect(std::string_view guid, std::string_view text, bool was_in_chain,
                                      RegistryAccess& registry = SystemRegistry());
// Removes the mode-list record, leaving the migration record alone.
void DeleteAddedModeListRecord(std::string_view guid, RegistryAccess& registry = SystemRegistry());

// Removes the two values above, leaving the mode-list record alone.
void DeleteMigratedLegacyModeEffect(std::string_view guid, RegistryAccess& registry = SystemRegistry());

// Deletes the endpoint's subkey with every record in it.
void DeleteBindingRecords(std::string_view guid, RegistryAccess& registry = SystemRegistry());

}  // namespace pelwark
