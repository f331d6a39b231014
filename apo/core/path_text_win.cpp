/*
 * Converts with the code page the narrow file APIs use now, asking WideCharToMultiByte first for
 * the size and then for the bytes; a failure gives an empty string.
 */
#include "path_text.h"

#include <windows.h>

namespace pelwark::windows_apo {

std::string NarrowPathText(const std::wstring& path) {
    if (path.empty()) return std::string();
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int units = static_cast<int>(path.size());
    const int bytes = WideCharToMultiByte(code_page, 0, path.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(code_page, 0, path.data(), units, &text[0], bytes, nullptr, nullptr);
    return text;
}

}  // namespace pelwark::windows_apo
