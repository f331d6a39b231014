// Text and list helpers for registry and module-name text: narrow (one byte a character) and
// UTF-16 (std::wstring holds UTF-16 code units on every target).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelwark {

using TextList = std::vector<std::string>;
using WideTextList = std::vector<std::wstring>;

// One byte per code unit: below 0x80 the unit itself, anything else "?".
std::string WideToAscii(std::wstring_view text);
// Each byte zero-extended to one code unit (0x80..0xFF become U+0080..U+00FF).
std::wstring AsciiToWide(std::string_view text);

// Only "a".."z" change; every other byte or unit is kept.
std::string ToUpperCopy(std::string_view text);
std::wstring ToUpperCopy(std::wstring_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// Membership, addition and removal ignore ASCII letter case; the inputs are left unchanged.
bool ListContainsNoCase(const TextList& list, std::string_view text);
bool ListContainsNoCase(const WideTextList& list, std::wstring_view text);
TextList AddToListIfMissing(const TextList& list, std::string_view text);
WideTextList AddToListIfMissing(const WideTextList& list, std::wstring_view text);
// Every entry equal to the text goes, not only the first.
TextList RemoveFromListNoCase(const TextList& list, std::string_view text);
WideTextList RemoveFromListNoCase(const WideTextList& list, std::wstring_view text);

}  // namespace pelwark
