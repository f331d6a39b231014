// Reading and writing the values under one render endpoint's FxProperties key. Multi-string
// entries stay UTF-16 so other vendors' entries are written back exactly as they were read.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "registry_access.h"
#include "wide_text_lists.h"

namespace pelwark {

// The two mode-list values, as bits of the masks below.
constexpr unsigned kStreamingModeList = 1;
constexpr unsigned kOffloadModeList = 2;
constexpr unsigned kBothModeLists = kStreamingModeList | kOffloadModeList;

// E_INVALIDARG for an id that ParseRenderEndpointId refuses; a Win32 error as its HRESULT.
HRESULT OpenEndpointFxProperties(std::string_view endpoint_id, REGSAM access, RegistryKey& key);

// An absent value is S_OK with present false. A value of another type is 0x8007070C. The list
// ends at the first empty string; intact is false when data follows that end (entries after an
// empty string, stray units), which writing the list back would lose.
HRESULT ReadMultiStringValue(RegistryKey& key, const wchar_t* name, WideTextList& list,
                             bool& present, bool* intact = nullptr);
// An empty list deletes the value (an absent value is fine).
HRESULT WriteMultiStringValue(RegistryKey& key, const wchar_t* name, const WideTextList& list);
HRESULT ReadCompositeModeEffectChain(RegistryKey& key, WideTextList& chain, bool& present,
                                     bool* intact = nullptr);
HRESULT WriteCompositeModeEffectChain(RegistryKey& key, const WideTextList& chain);

// The legacy single mode effect: any string type, the text before the first NUL, narrowed; true
// when that is not empty. movable: it is a REG_SZ holding GUID text and nothing after it, the only
// form the binder moves and can put back exactly.
bool ReadLegacyModeEffect(RegistryKey& key, std::string& text, bool* movable = nullptr);
HRESULT WriteLegacyModeEffect(RegistryKey& key, std::string_view text);
HRESULT DeleteLegacyModeEffect(RegistryKey& key);

// What the legacy slot holds, measured against the class id that an unbind would put back.
enum class LegacySlot {
    kEmpty,     // no value
    kHoldsIt,   // that class id already, in any letter case, as a movable value
    kTaken,     // any other value: not ours to overwrite
};
// A failed look other than "absent" is returned as its HRESULT, with slot kTaken.
HRESULT InspectLegacySlot(RegistryKey& key, std::string_view text, LegacySlot& slot);

// Writes the default processing modes into each mode-list value that is absent, or that the
// binder wrote before (a bit of previously_added) and no longer equals the defaults. A value the
// endpoint has of its own is never touched. Returns the bits of the values written.
unsigned EnsureDefaultModeList(RegistryKey& key, unsigned previously_added);
// Deletes the mode-list values named by the bits; results are not checked.
void DeleteModeListValues(RegistryKey& key, unsigned which = kBothModeLists);

}  // namespace pelwark
