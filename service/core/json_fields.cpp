/*
 * Reads single members out of raw request text by substring search, with no tokenizing.
 * FindValueStart finds the first quoted key and the colon after it, and SkipSpace moves past
 * whitespace. Each getter then reads one kind of value from that point. Because nothing is
 * tokenized, the quoted key text also matches where it appears as a string value. JsonEscape works
 * the other way, for strings written into responses.
 */
#include "json_fields.h"

#include <cmath>
#include <cstdlib>

#include "text_util.h"

namespace pelwark {

namespace {

// Position just after the ':' that follows the first '"key"', or npos.
size_t FindValueStart(std::string_view body, std::string_view key) {
    // Searching with the quotes keeps key "q" from matching inside "freq_hz".
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern.push_back('"');
    pattern.append(key);
    pattern.push_back('"');
    const size_t found = body.find(pattern);
    if (found == std::string_view::npos) return std::string_view::npos;
    const size_t after = found + pattern.size();
    if (after >= body.size()) return std::string_view::npos;
    // Whatever stands between the key and the next colon is not checked.
    const size_t colon = body.find(':', after);
    if (colon == std::string_view::npos) return std::string_view::npos;
    return colon + 1;
}

size_t SkipSpace(std::string_view body, size_t pos) {
    while (pos < body.size() && IsAsciiSpace(body[pos])) ++pos;
    return pos;
}

}  // namespace

std::optional<std::string> JsonGetString(std::string_view body, std::string_view key) {
    size_t pos = FindValueStart(body, key);
    if (pos == std::string_view::npos) return std::nullopt;
    pos = SkipSpace(body, pos);
    if (pos >= body.size() || body[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < body.size(); ++pos) {
        const char c = body[pos];
        if (c == '"') return out;
        // A raw control byte below 0x20 inside the string rejects the whole value.
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last byte of the body leaves no escape to read.
        if (++pos >= body.size()) return std::nullopt;
        switch (body[pos]) {
            case '"': out.push_back('"'); break;
            case '/': out.push_back('/'); break;
            case '\\': out.push_back('\\'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            default: return std::nullopt;  // \u escapes included
        }
    }
    return std::nullopt;
}

std::optional<bool> JsonGetBool(std::string_view body, std::string_view key) {
    size_t pos = FindValueStart(body, key);
    if (pos == std::string_view::npos) return std::nullopt;
    pos = SkipSpace(body, pos);
    const std::string_view rest = body.substr(pos);
    if (rest.substr(0, 4) == "true") return true;
    if (rest.substr(0, 5) == "false") return false;
    return std::nullopt;
}

std::optional<float> JsonGetNumber(std::string_view body, std::string_view key) {
    size_t pos = FindValueStart(body, key);
    if (pos == std::string_view::npos) return std::nullopt;
    pos = SkipSpace(body, pos);
    // strtof needs a terminator: parse a copy, never the body itself.
    const std::string text(body.substr(pos));
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // end equal to the start means strtof consumed nothing, so nothing number-like stood there.
    if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::string_view> JsonGetArraySlice(std::string_view body, std::string_view key) {
    const size_t pos = FindValueStart(body, key);
    if (pos == std::string_view::npos) return std::nullopt;
    // FindValueStart gives the byte after the colon; the colon itself is no '['.
    const size_t open = body.find('[', pos);
    if (open == std::string_view::npos) return std::nullopt;
    // Brackets inside strings count too. For example, in [{"a":1}] the depth goes 1, 2, 1, 0, and
    // the slice ends at the final ']'.
    int depth = 1;
    for (size_t i = open + 1; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0) return body.substr(open + 1, i - open - 1);
        }
    }
    return std::nullopt;
}

std::string JsonEscape(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

}  // namespace pelwark
