#include "strict_utf8.h"

#include <cstdint>

namespace pelwark {
namespace {

// Decodes well-formed UTF-8 (the byte ranges of the Unicode standard, table 3-7) into UTF-16
// units of type Unit. Returns false on the first ill-formed sequence.
template <class Unit>
bool DecodeUtf8(std::string_view in, std::basic_string<Unit>& out) {
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<Unit>(b0));
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2; cp = b0 & 0x1Fu;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3; cp = b0 & 0x0Fu;
            if (b0 == 0xE0) low = 0xA0;    // no overlong forms
            if (b0 == 0xED) high = 0x9F;   // no encoded surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4; cp = b0 & 0x07u;
            if (b0 == 0xF0) low = 0x90;    // no overlong forms
            if (b0 == 0xF4) high = 0x8F;   // nothing above U+10FFFF
        } else {
            return false;
        }
        if (in.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FFu)));
        } else {
            out.push_back(static_cast<Unit>(cp));
        }
        i += length;
    }
    return true;
}

// Encodes UTF-16 units as UTF-8. Returns false on a lone surrogate.
template <class Unit>
bool EncodeUtf8(std::basic_string_view<Unit> in, std::string& out) {
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::uint32_t cp = static_cast<std::uint16_t>(in[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= in.size()) return false;
            const std::uint32_t next = static_cast<std::uint16_t>(in[i + 1]);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

template <class Unit>
std::basic_string<Unit> ToUtf16(std::string_view utf8) {
    std::basic_string<Unit> out;
    if (!DecodeUtf8(utf8, out)) return {};
    return out;
}

template <class Unit>
std::string FromUtf16(std::basic_string_view<Unit> utf16) {
    std::string out;
    if (!EncodeUtf8(utf16, out)) return {};
    return out;
}

}  // namespace

std::u16string Utf8ToUtf16Strict(std::string_view utf8) { return ToUtf16<char16_t>(utf8); }
std::string Utf16ToUtf8Strict(std::u16string_view utf16) { return FromUtf16(utf16); }

#ifdef _WIN32
static_assert(sizeof(wchar_t) == 2, "Windows wide text is UTF-16");
std::wstring Utf8ToWideStrict(std::string_view utf8) { return ToUtf16<wchar_t>(utf8); }
std::string WideToUtf8Strict(std::wstring_view wide) { return FromUtf16(wide); }
#endif

}  // namespace pelwark
