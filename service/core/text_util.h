// Small byte-string helpers the request handler uses on header values and paths.
#pragma once

#include <string>
#include <string_view>

namespace pelwark {

// Removes leading and trailing " \t\n\v\f\r"; bytes from 0x80 up are never spaces.
std::string TrimAsciiSpace(std::string_view text);

// 'A'..'Z' to 'a'..'z'; every other byte is kept.
std::string ToLowerAscii(std::string_view text);

// Percent-decoding with '+' as space. A '%' not followed by two hex digits stays as it is.
// The result may hold any byte, NUL included, and is not checked for UTF-8.
std::string UrlDecode(std::string_view text);

bool IsAsciiSpace(char c);

}  // namespace pelwark
