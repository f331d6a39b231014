// Strict conversions between UTF-8 and UTF-16: text that is not well-formed (a lone surrogate,
// an overlong or truncated sequence, a code point above U+10FFFF) gives an empty string instead
// of replacement characters, so a damaged endpoint id can never match a different endpoint.
// Allocation failure is the only exception they raise (std::bad_alloc).
#pragma once

#include <string>
#include <string_view>

namespace pelwark {

std::u16string Utf8ToUtf16Strict(std::string_view utf8);
std::string Utf16ToUtf8Strict(std::u16string_view utf16);

#ifdef _WIN32
// The same on Windows wide text (UTF-16 in wchar_t).
std::wstring Utf8ToWideStrict(std::string_view utf8);
std::string WideToUtf8Strict(std::wstring_view wide);
#endif

}  // namespace pelwark
