// Windows path arithmetic in plain string code, so native and Windows builds agree:
// '\' and '/' are separators, "X:" and "\\server" are root names.
#pragma once

#include <string>
#include <string_view>

namespace pelwark {

// base + '\' + element, without doubling a separator; "X:" + element stays drive-relative and
// an empty base gives element.
std::wstring JoinWindowsPath(std::wstring_view base, std::wstring_view element);

// The path without its last element. A trailing separator counts as an empty last element, so
// only the separator goes ("D:\caps\" gives "D:\caps"); a path that is only a root is unchanged.
std::wstring RemoveLastWindowsPathElement(std::wstring_view path);

}  // namespace pelwark
