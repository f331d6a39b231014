/*
 * Converts between registry string data and wide-string lists, and reports whether splitting
 * dropped anything but trailing NUL units.
 */
#include "registry_string_data.h"

#include <algorithm>

namespace pelwark {
namespace {

bool OnlyNuls(std::wstring_view units) {
    return std::all_of(units.begin(), units.end(), [](wchar_t unit) { return unit == L'\0'; });
}

}  // namespace

bool SplitMultiString(std::wstring_view units, WideTextList& entries) {
    entries.clear();
    std::size_t position = 0;
    // Stops at the end or at an empty string, so "a\0b\0\0" (size 5) yields a and b, with position
    // 4 left at the final NUL.
    while (position < units.size() && units[position] != L'\0') {
        std::size_t end = units.find(L'\0', position);
        if (end == std::wstring_view::npos) end = units.size();
        entries.emplace_back(units.substr(position, end - position));
        position = end + 1;
    }
    // For "a\0\0c", position 2 leaves "\0c", which is not all NUL, so the result is false.
    return position >= units.size() || OnlyNuls(units.substr(position));
}

std::wstring JoinMultiString(const WideTextList& entries) {
    std::wstring data;
    for (const auto& entry : entries) {
        data += entry;
        data.push_back(L'\0');
    }
    data.push_back(L'\0');
    return data;
}

bool SplitSingleString(std::wstring_view units, std::wstring& text) {
    // find returns npos when no NUL is present, and min turns that into the full length.
    const std::size_t end = std::min(units.find(L'\0'), units.size());
    text.assign(units.substr(0, end));
    return end >= units.size() || OnlyNuls(units.substr(end));
}

}  // namespace pelwark
