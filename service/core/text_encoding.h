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

}  // namespace pelwark
