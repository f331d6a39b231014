// UTF-8 <-> UTF-16 for the service. The same code runs on both targets, so conversions agree
// natively and on Windows; std::wstring holds UTF-16 code units on either.
#pragma once

#include <string>
#include <string_view>

namespace pelwark {

// Lenient: each malformed sequence becomes U+FFFD (as the platform's default conversion does).
std::wstring Utf8ToWide(std::string_view text);
// Lenient: an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Strict: false for any malformed, overlong, surrogate or out-of-range sequence; out is then empty.
bool TryUtf8ToWide(std::string_view text, std::wstring& out);

// Strict conversions that give an empty string for text that is not well-formed (a lone surrogate,
// an overlong or truncated sequence, a code point above U+10FFFF) instead of replacement
// characters, so a damaged endpoint id can never match a different endpoint.
std::u16string Utf8ToUtf16Strict(std::string_view utf8);
std::string Utf16ToUtf8Strict(std::u16string_view utf16);

#ifdef _WIN32
// The same on Windows wide text (UTF-16 in wchar_t).
std::wstring Utf8ToWideStrict(std::string_view utf8);
std::string WideToUtf8Strict(std::wstring_view wide);
#endif

}  // namespace pelwark
