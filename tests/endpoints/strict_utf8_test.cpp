#include "text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace pelwark {
namespace {

TEST(StrictUtf8, WellFormedTextRoundTrips) {
    const std::string samples[] = {
        "",
        "{0.0.0.00000000}.{052FED84-5A2D-4233-9C8F-E2DACF418DE2}",
        "Lautsprecher \xC3\xBC\xC3\x9F",                  // 2-byte forms
        "\xE2\x82\xAC \xEF\xBF\xBD \xEF\xBF\xBF",         // 3-byte forms up to U+FFFF
        "\xF0\x90\x80\x80 \xF0\x9F\x8E\xA7 \xF4\x8F\xBF\xBF",  // U+10000, U+1F3A7, U+10FFFF
        std::string("nul\0inside", 10),
    };
    for (const std::string& utf8 : samples) {
        const std::u16string utf16 = Utf8ToUtf16Strict(utf8);
        EXPECT_EQ(Utf16ToUtf8Strict(utf16), utf8);
        EXPECT_EQ(utf16.empty(), utf8.empty());
    }
    EXPECT_EQ(Utf8ToUtf16Strict("\xF0\x9F\x8E\xA7"), u"\U0001F3A7");
    EXPECT_EQ(Utf8ToUtf16Strict("\xC3\xA9t\xC3\xA9"), u"\u00e9t\u00e9");
}

TEST(StrictUtf8, IllFormedUtf8GivesEmpty) {
    const char* const bad[] = {
        "\x80",              // lone continuation byte
        "a\xC3",             // truncated 2-byte sequence
        "\xE2\x82",          // truncated 3-byte sequence
        "\xC0\xAF",          // overlong '/'
        "\xC1\xBF",          // overlong
        "\xE0\x80\xAF",      // overlong 3-byte
        "\xF0\x80\x80\xAF",  // overlong 4-byte
        "\xED\xA0\x80",      // encoded high surrogate
        "\xED\xBF\xBF",      // encoded low surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
        "ok\xC3\x28",        // bad continuation
    };
    for (const char* text : bad) EXPECT_TRUE(Utf8ToUtf16Strict(text).empty()) << text;
}

TEST(StrictUtf8, LoneSurrogatesGiveEmpty) {
    const std::u16string bad[] = {
        std::u16string(1, char16_t(0xD800)),
        std::u16string(1, char16_t(0xDFFF)),
        u"a" + std::u16string(1, char16_t(0xDC00)) + u"b",           // low without high
        u"a" + std::u16string(1, char16_t(0xD83C)) + u"b",           // high without low
        std::u16string(2, char16_t(0xD83C)),                         // high, high
    };
    for (const std::u16string& text : bad) EXPECT_TRUE(Utf16ToUtf8Strict(text).empty());
}

}  // namespace
}  // namespace pelwark
