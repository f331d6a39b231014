#include "text_encoding.h"

#include <cstdint>

namespace pelwark {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one scalar value at text[pos]. Returns the number of bytes it spans; on a malformed
// sequence returns the length of its maximal valid prefix (at least 1) and sets ok to false.
size_t DecodeOne(std::string_view text, size_t pos, char32_t& value, bool& ok) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    ok = false;
    if (lead < 0x80) {
        value = lead;
        ok = true;
        return 1;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) return i;
        const uint8_t b = byte(pos + i);
        const uint8_t lo = i == 1 ? low : 0x80;
        const uint8_t hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return i;
        value = (value << 6) | (b & 0x3F);
    }
    ok = true;
    return length;
}

template <class Unit>
void AppendUtf16(std::basic_string<Unit>& out, char32_t value) {
    if (value < 0x10000) {
        out.push_back(static_cast<Unit>(value));
    } else {
        value -= 0x10000;
        out.push_back(static_cast<Unit>(0xD800 + (value >> 10)));
        out.push_back(static_cast<Unit>(0xDC00 + (value & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

template <class Unit>
bool ConvertUtf8(std::string_view text, std::basic_string<Unit>& out, bool strict) {
    out.clear();
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t value = 0;
        bool ok = false;
        pos += DecodeOne(text, pos, value, ok);
        if (!ok) {
            if (strict) {
                out.clear();
                return false;
            }
            value = kReplacement;
        }
        AppendUtf16(out, value);
    }
    return true;
}

// UTF-16 units to UTF-8. Lenient: an unpaired surrogate becomes U+FFFD; strict: false, out empty.
template <class Unit>
bool ConvertUtf16(std::basic_string_view<Unit> text, std::string& out, bool strict) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = static_cast<char32_t>(text[i]);
        if (sizeof(Unit) > 2 && unit > 0xFFFF) {
            // A 32-bit wchar_t may hold a whole code point.
            if (unit > 0x10FFFF && strict) {
                out.clear();
                return false;
            }
            AppendUtf8(out, unit <= 0x10FFFF ? unit : kReplacement);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
                   static_cast<char32_t>(text[i + 1]) >= 0xDC00 &&
                   static_cast<char32_t>(text[i + 1]) <= 0xDFFF) {
            const char32_t low = static_cast<char32_t>(text[i + 1]);
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (strict) {
                out.clear();
                return false;
            }
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return true;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    ConvertUtf8(text, out, false);
    return out;
}

bool TryUtf8ToWide(std::string_view text, std::wstring& out) { return ConvertUtf8(text, out, true); }

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    ConvertUtf16(text, out, false);
    return out;
}

std::u16string Utf8ToUtf16Strict(std::string_view utf8) {
    std::u16string out;
    ConvertUtf8(utf8, out, true);
    return out;
}

std::string Utf16ToUtf8Strict(std::u16string_view utf16) {
    std::string out;
    ConvertUtf16(utf16, out, true);
    return out;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == 2, "Windows wide text is UTF-16");

std::wstring Utf8ToWideStrict(std::string_view utf8) {
    std::wstring out;
    TryUtf8ToWide(utf8, out);
    return out;
}

std::string WideToUtf8Strict(std::wstring_view wide) {
    std::string out;
    ConvertUtf16(wide, out, true);
    return out;
}
#endif

}  // namespace pelwark
