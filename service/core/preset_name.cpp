/*
 * Checks a preset name's bytes, its length, its edge spaces, its UTF-8 form and Windows device
 * names, in that order.
 */
#include "preset_name.h"

#include <string>

#include "text_encoding.h"
#include "text_util.h"

namespace pelwark {

namespace {

constexpr size_t kMaxPresetNameBytes = 64;

// Any byte from 0x80 up passes here; whether those bytes form valid UTF-8 is checked later, as a
// whole.
bool IsAllowedByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == ' ' || c == '-' || c == '_' || c >= 0x80;
}

bool IsDeviceDigit(std::string_view digit) {
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // Superscript one, two and three (U+00B9, U+00B2, U+00B3) count as digits for devices.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool IsWindowsDeviceName(std::string_view name) {
    const std::string lower = ToLowerAscii(name);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
    if (lower.size() < 4) return false;
    const std::string_view stem = std::string_view(lower).substr(0, 3);
    // The rest must be exactly one device digit, so "com1" and "LPT²" match, while "com10" and
    // "com0" do not.
    return (stem == "com" || stem == "lpt") && IsDeviceDigit(std::string_view(lower).substr(3));
}

}  // namespace

bool IsValidPresetName(std::string_view name) {
    if (name.empty() || name.size() > kMaxPresetNameBytes) return false;
    for (const char c : name) {
        if (!IsAllowedByte(static_cast<unsigned char>(c))) return false;
    }
    if (name.front() == ' ' || name.back() == ' ') return false;
    std::wstring wide;
    // The converted text is thrown away: the conversion only proves that the bytes are well-formed
    // UTF-8.
    if (!TryUtf8ToWide(name, wide)) return false;
    return !IsWindowsDeviceName(name);
}

}  // namespace pelwark
