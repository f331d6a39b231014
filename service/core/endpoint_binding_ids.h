// Names the endpoint binder works with: endpoint ids, the render effect's class id, the default
// processing modes and the registry locations built from an endpoint's GUID text.
#pragma once

#include <string>
#include <string_view>

#include "wide_text_lists.h"

namespace pelwark {

// 38 bytes: "{", 8-4-4-4-12 hexadecimal digits of either case with dashes, "}".
bool IsGuidText(std::string_view text);

// An endpoint id is "<device part>.{GUID}" or a bare GUID text. The GUID text after the last ".{"
// (or the whole id when there is none) must pass IsGuidText; it is returned as written.
bool ParseRenderEndpointId(std::string_view endpoint_id, std::string& guid_text);

// COM text form of the render effect's class id, upper-case digits in braces.
std::string RenderApoClsidString();

// The six processing modes the binder writes for the mode effect, in the order it writes them.
TextList DefaultProcessingModes();

// Value names under an endpoint's FxProperties key.
extern const wchar_t kCompositeModeEffectValue[];       // REG_MULTI_SZ chain of class ids
extern const wchar_t kLegacyModeEffectValue[];          // REG_SZ single mode effect
extern const wchar_t kStreamingProcessingModesValue[];  // REG_MULTI_SZ
extern const wchar_t kOffloadProcessingModesValue[];    // REG_MULTI_SZ

// Under HKEY_LOCAL_MACHINE. The guid must already have passed IsGuidText.
std::wstring EndpointFxPropertiesPath(std::string_view guid_text);
extern const wchar_t kDevBindingPath[];
std::wstring DevBindingRecordPath(std::string_view guid_text);

}  // namespace pelwark
