// Member reading straight out of a request body, and escaping of string values for responses.
// These are lenient text scanners, not a parser: the first '"key"' anywhere in the text wins,
// whatever its nesting, and what follows the value is not checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelwark {

// A JSON string with the escapes \" \/ \\ \b \f \n \r \t; absent for \u escapes, raw control
// bytes, a missing closing quote or a value that is not a string.
std::optional<std::string> JsonGetString(std::string_view body, std::string_view key);

// The literal true or false right after the colon (what follows is not checked).
std::optional<bool> JsonGetBool(std::string_view body, std::string_view key);

// The longest prefix that strtof accepts; absent when nothing was consumed or the value is
// infinite or NaN (a decimal text that overflows a float included).
std::optional<float> JsonGetNumber(std::string_view body, std::string_view key);

// The text strictly inside the first '[' after the colon and its closing bracket, counting '[' '{'
// up and ']' '}' down with one shared depth. A view into body.
std::optional<std::string_view> JsonGetArraySlice(std::string_view body, std::string_view key);

// Escapes '"', '\\' and control bytes; everything from 0x20 up, '/' and UTF-8 included, is kept.
std::string JsonEscape(std::string_view text);

}  // namespace pelwark
