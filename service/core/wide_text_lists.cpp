/*
 * Case-insensitive comparison and list editing for narrow and UTF-16 text, written once as
 * templates over the character type and exposed through pairs of overloads that only instantiate
 * them. Case folding touches only 'a'..'z', so the results never depend on locale. The list
 * functions never modify their input; each returns a new vector, so callers can compare the old
 * and new lists to see whether anything changed. WideToAscii and AsciiToWide convert between the
 * two kinds of text one unit at a time.
 */
#include "wide_text_lists.h"

namespace pelwark {
namespace {

// Bytes from 0x80 up are negative where char is signed and are never inside 'a'..'z', so they are
// kept.
template <typename Char>
std::basic_string<Char> UpperCopy(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) {
        if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
    }
    return out;
}

template <typename Char>
bool SameNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    // Comparing sizes first skips both copies when the lengths differ.
    return a.size() == b.size() && UpperCopy(a) == UpperCopy(b);
}

template <typename Char>
bool ContainsNoCase(const std::vector<std::basic_string<Char>>& list,
                    std::basic_string_view<Char> text) {
    for (const auto& entry : list) {
        if (SameNoCase<Char>(entry, text)) return true;
    }
    return false;
}

template <typename Char>
std::vector<std::basic_string<Char>> AddIfMissing(const std::vector<std::basic_string<Char>>& list,
                                                  std::basic_string_view<Char> text) {
    std::vector<std::basic_string<Char>> out(list);
    // The check runs against the original list, and a missing text is appended at the end, so
    // existing entries keep their order.
    if (!ContainsNoCase(list, text)) out.emplace_back(text);
    return out;
}

template <typename Char>
std::vector<std::basic_string<Char>> RemoveNoCase(const std::vector<std::basic_string<Char>>& list,
                                                  std::basic_string_view<Char> text) {
    std::vector<std::basic_string<Char>> out;
    for (const auto& entry : list) {
        // Every entry that matches is dropped, not only the first; non-matching entries keep their
        // order.
        if (!SameNoCase<Char>(entry, text)) out.push_back(entry);
    }
    return out;
}

}  // namespace

std::string WideToAscii(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t unit : text) {
        // Widening to unsigned long puts every unit from 0x80 up out of range, so U+00E9 becomes
        // '?' and 'A' stays 'A'.
        const auto value = static_cast<unsigned long>(unit);
        out.push_back(value < 0x80 ? static_cast<char>(value) : '?');
    }
    return out;
}

std::wstring AsciiToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    // Going through unsigned char keeps byte 0xE9 as U+00E9 instead of sign-extending it into a
    // large value.
    for (char byte : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return out;
}

std::string ToUpperCopy(std::string_view text) { return UpperCopy(text); }
std::wstring ToUpperCopy(std::wstring_view text) { return UpperCopy(text); }
bool EqualsNoCase(std::string_view a, std::string_view b) { return SameNoCase(a, b); }
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return SameNoCase(a, b); }

bool ListContainsNoCase(const TextList& list, std::string_view text) {
    return ContainsNoCase(list, text);
}
bool ListContainsNoCase(const WideTextList& list, std::wstring_view text) {
    return ContainsNoCase(list, text);
}
TextList AddToListIfMissing(const TextList& list, std::string_view text) {
    return AddIfMissing(list, text);
}
WideTextList AddToListIfMissing(const WideTextList& list, std::wstring_view text) {
    return AddIfMissing(list, text);
}
TextList RemoveFromListNoCase(const TextList& list, std::string_view text) {
    return RemoveNoCase(list, text);
}
WideTextList RemoveFromListNoCase(const WideTextList& list, std::wstring_view text) {
    return RemoveNoCase(list, text);
}

}  // namespace pelwark
