// The data of REG_MULTI_SZ and REG_SZ values as UTF-16 code units, split and joined without
// narrowing, and with a check that nothing in the data would be lost by rewriting it.
#pragma once

#include <string>
#include <string_view>

#include "wide_text_lists.h"

namespace pelwark {

// Splits multi-string data: entries up to each NUL (or the end), ending at the first empty
// string. Returns true when nothing follows that end but NUL units, so JoinMultiString of the
// entries keeps every character the data held.
bool SplitMultiString(std::wstring_view units, WideTextList& entries);

// Each entry followed by one NUL, then one more NUL. Entries must not be empty or hold NULs.
std::wstring JoinMultiString(const WideTextList& entries);

// The text before the first NUL; true when only NUL units follow it.
bool SplitSingleString(std::wstring_view units, std::wstring& text);

}  // namespace pelwark
