/*
 * ASCII-only byte helpers for header values and paths: trimming, lower-casing and
 * percent-decoding. No locale is consulted, so bytes from 0x80 up always pass through unchanged.
 */
#include "text_util.h"

namespace pelwark {

namespace {

// Gives -1 for any non-hex byte, which is how UrlDecode decides to keep a '%' as it is.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimAsciiSpace(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsAsciiSpace(text[begin])) ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // i + 2 < size means both digit bytes exist, so "%4" at the end of the text is copied
        // literally.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, 'A'; the i += 2 plus the loop's ++i skips both
                // digits.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
            // Only the '%' is emitted; the bytes after it go through the loop normally, so "%zz"
            // stays "%zz" and "%+" becomes "% ".
            out.push_back('%');
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace pelwark
