/*
 * Checks the shared text helpers against fixed inputs: ASCII trimming and lowercasing, URL
 * decoding, UTF-8 to wide conversion in its replacing and strict forms, and general number
 * formatting. Each table pairs an input with its exact expected output, and the input is streamed
 * into the failure message so a broken row can be found.
 */
#include <gtest/gtest.h>

#include "number_format.h"
#include "text_encoding.h"
#include "text_util.h"

namespace pelwark {
namespace {

TEST(TextUtil, TrimAndLower) {
    EXPECT_EQ(TrimAsciiSpace(" \t\r\n\v\fa b\t "), "a b");
    EXPECT_EQ(TrimAsciiSpace(" \t "), "");
    EXPECT_EQ(TrimAsciiSpace("\xA0x\xA0"), "\xA0x\xA0");  // 0x80 and up are never spaces
    EXPECT_EQ(ToLowerAscii("AbZ-\xC3\x89"), "abz-\xC3\x89");
}

TEST(TextUtil, UrlDecode) {
    // Escapes that are cut short or are not hex stay as written, hex digits match in either case,
    // a plus becomes a space, and %00 yields a real zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a%20b+c", "a b c"}, {"%4", "%4"},     {"%G1", "%G1"},   {"%41%4a", "AJ"},
        {"%zz", "%zz"},       {"%", "%"},       {"100%", "100%"}, {"%2e%2E%2f", "../"},
        {"%00", std::string(1, '\0')},           {"My+Preset", "My Preset"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(UrlDecode(in), out) << in;
}

TEST(TextEncoding, RoundTripAndReplacement) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
    const std::wstring wide = Utf8ToWide(text);
    ASSERT_EQ(wide.size(), 5u);  // the emoji is a surrogate pair
    EXPECT_EQ(static_cast<unsigned>(wide[3]), 0xD83Du);
    EXPECT_EQ(WideToUtf8(wide), text);
    EXPECT_EQ(Utf8ToWide(""), L"");
    // A byte that cannot start a sequence becomes one replacement character, and decoding carries
    // on with the next byte.
    EXPECT_EQ(Utf8ToWide("a\xFFz"), std::wstring(L"a\xFFFDz"));
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextEncoding, StrictConversionRefusesMalformedText) {
    std::wstring out;
    EXPECT_TRUE(TryUtf8ToWide("ok \xE4\xB8\xAD", out));
    EXPECT_EQ(out.size(), 4u);
    for (const char* bad : {"\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xE4\xB8", "\x80"}) {
        // Malformed input makes the strict form fail and leaves out empty, although out still held
        // text from the previous call.
        EXPECT_FALSE(TryUtf8ToWide(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
    }
}

TEST(NumberFormat, MatchesPrintfGeneral) {
    const struct {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {1000, 6, "1000"},        {20, 6, "20"},           {0.707f, 6, "0.707"},
        {0.70710677f, 6, "0.707107"}, {12345.67f, 6, "12345.7"}, {0, 6, "0"},
        {-0.0, 6, "-0"},          {1e-5, 6, "1e-05"},      {123456789.0, 6, "1.23457e+08"},
        {1e100, 6, "1e+100"},     {33.33f, 6, "33.33"},    {999999.5, 6, "1e+06"},
        {0.0001, 6, "0.0001"},    {-5.5f, 7, "-5.5"},      {0.6f, 7, "0.6"},
        {1234567.0, 7, "1234567"}, {12345678.0, 7, "1.234568e+07"},
    };
    // %g switches to exponential form when the rounded exponent is below -4 or at least digits:
    // 999999.5 rounds to 1000000, exponent 6 with 6 digits, so 1e+06, while 1234567.0 has exponent
    // 6 with 7 digits and stays fixed.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGeneral(c.value, c.digits), c.text) << c.text;
#ifndef _WIN32
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%.*g", c.digits, c.value);
        EXPECT_EQ(FormatGeneral(c.value, c.digits), expected);
#endif
    }
}

}  // namespace
}  // namespace pelwark
