/*
 * Encodes each wchar_t unit on its own as UTF-8, taking it as a whole code point. Lone surrogate
 * units and values past 0x10FFFF become '?', so UTF-16 surrogate pairs are never joined.
 */
#include "path_text.h"

#include <cstdint>

namespace pelwark::windows_apo {

std::string NarrowPathText(const std::wstring& path) {
    std::string text;
    // Reserves one byte per unit; wider characters grow the string further.
    text.reserve(path.size());
    for (const wchar_t unit : path) {
        const uint32_t c = static_cast<uint32_t>(unit);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes for U+0080 to U+07FF: U+00E9 gives 0xC3 0xA9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                text.push_back('?');
                continue;
            }
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x110000) {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back('?');
        }
    }
    return text;
}

}  // namespace pelwark::windows_apo
