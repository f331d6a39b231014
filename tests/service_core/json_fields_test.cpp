/*
 * Probes the key-based JSON field readers with malformed and borderline bodies. Each reader finds
 * the quoted key anywhere in the body, nested objects included, uses the first match, and reads
 * the value after the next colon. Table-driven tests pin down which number, boolean, string and
 * array-slice forms count as present. A separate test checks that number reading stops at the end
 * of a string_view. JsonEscape is checked on control bytes, quotes and bytes it must pass through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "json_fields.h"

namespace pelwark {
namespace {

TEST(JsonGetNumber, AwkwardInputs) {
    // A number is read as a leading numeric prefix, so 3abc gives 3, hex 0x10 gives 16 and a
    // leading plus sign is allowed. Values outside float range such as 1e39, nan, infinities,
    // quoted numbers and null are all absent, while the subnormal 1e-40 is kept.
    const struct {
        const char* body;
        const char* key;
        bool present;
        float value;
    } cases[] = {
        {R"({"volume":0.75})", "volume", true, 0.75f},
        {R"({"volume":2})", "missing", false, 0},
        {R"({"volume": 0.5})", "volume", true, 0.5f},
        {R"({"volume":"0.5"})", "volume", false, 0},
        {R"({"volume":1e39})", "volume", false, 0},
        {R"({"volume":nan})", "volume", false, 0},
        {R"({"volume":inf})", "volume", false, 0},
        {R"({"volume":-infinity})", "volume", false, 0},
        {R"({"volume":3abc})", "volume", true, 3},
        {R"({"volume":0x10})", "volume", true, 16},
        {R"({"volume":+.5})", "volume", true, 0.5f},
        {R"({"volume":1e-40})", "volume", true, 1e-40f},  // subnormal stays
        {R"({"a":1,"a":2})", "a", true, 1},
        {R"({"x":{"a":3}})", "a", true, 3},
        {R"({"name":"a","a":4})", "a", true, 4},
        {R"({"volume":null})", "volume", false, 0},
        {R"({"volume")", "volume", false, 0},       // pattern at the very end
        {R"({"volume" 5})", "volume", false, 0},    // no colon
        {R"({"q":1,"volume" junk :7})", "volume", true, 7},  // bytes before the colon not examined
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto value = JsonGetNumber(c.body, c.key);
        ASSERT_EQ(value.has_value(), c.present);
        if (c.present) {
            EXPECT_EQ(*value, c.value);
        }
    }
    // -0 compares equal to 0, so the sign bit is checked separately to show that the sign survives
    // parsing.
    const auto negative_zero = JsonGetNumber(R"({"volume":-0})", "volume");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
}

TEST(JsonGetNumber, NumberAtTheVeryEndOfTheBodyIsNotReadPastIt) {
    // The view ends inside a longer buffer: digits after it must not be read.
    const std::string buffer = R"({"v":12345)";
    // Cutting three bytes leaves {"v":12, so the reader must stop at 12 even though 345 follows in
    // memory.
    const auto value = JsonGetNumber(std::string_view(buffer).substr(0, buffer.size() - 3), "v");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 12.0f);
    // A heap block holding exactly the body, no terminator: sanitizers catch an overread.
    auto exact = std::make_unique<char[]>(7);
    std::memcpy(exact.get(), "{\"v\":9", 6);
    // The byte just after the six-byte view is the digit 8, so reading past the view would give 98
    // instead of 9.
    exact[6] = '8';
    EXPECT_EQ(*JsonGetNumber(std::string_view(exact.get(), 6), "v"), 9.0f);
}

TEST(JsonGetBool, Literals) {
    // Only lowercase true or false, after optional spaces or tabs, counts. A literal followed by
    // more letters (truex) still reads as true, while TRUE, 1, a quoted "true" and a cut-off tru
    // give nothing.
    const struct {
        const char* body;
        int expected;  // -1 absent
    } cases[] = {
        {R"({"muted":true})", 1},   {R"({"muted":false})", 0}, {R"({"muted":TRUE})", -1},
        {R"({"muted":1})", -1},     {R"({"muted":"true"})", -1}, {R"({"muted":truex})", 1},
        {"{\"muted\": \tfalse}", 0}, {R"({"muted":tru)", -1},  {R"({"bypass_all":true})", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto value = JsonGetBool(c.body, "muted");
        ASSERT_EQ(value.has_value(), c.expected >= 0);
        if (value) {
            EXPECT_EQ(*value, c.expected == 1);
        }
    }
    EXPECT_FALSE(JsonGetBool(R"({"bypass_all":true})", "bypass"));  // no prefix match
}

TEST(JsonGetString, EscapesAndRefusals) {
    // Backslash and quote escapes each decode to the single character; the raw-string literal
    // holds the JSON text itself.
    EXPECT_EQ(*JsonGetString(R"({"endpoint_id":"a\\b\"c"})", "endpoint_id"), "a\\b\"c");
    EXPECT_EQ(*JsonGetString(R"({"s":"\/\b\f\n\r\t"})", "s"), "/\b\f\n\r\t");
    // Multi-byte UTF-8 and the DEL byte pass through unchanged, with no escaping needed.
    EXPECT_EQ(*JsonGetString("{\"s\":\"\xE4\xB8\xAD\x7F\"}", "s"), "\xE4\xB8\xAD\x7F");
    EXPECT_EQ(*JsonGetString(R"({"s":""})", "s"), "");
    for (const char* body : {R"({"endpoint_id":12})", R"({"endpoint_id":"\u0041"})",
                             "{\"endpoint_id\":\"a\tb\"}", R"({"endpoint_id":"abc)",
                             R"({"endpoint_id":"abc\)", R"({"endpoint_id":"\x"})",
                             R"({"endpoint_id":null})"}) {
        EXPECT_FALSE(JsonGetString(body, "endpoint_id")) << body;
    }
}

TEST(JsonGetArraySlice, BracketCounting) {
    // The slice is the text between the opening bracket and its matching close, found by counting
    // depth, so nested arrays and objects stay inside. A quoted ] still closes it, giving the lone
    // quote. A stray top-level } ends an empty slice, and an unclosed array gives nothing. When
    // the key's value is not an array, the next [ later in the body is used, and with none the
    // result is absent.
    const struct {
        const char* body;
        bool present;
        const char* slice;
    } cases[] = {
        {R"({"bands":[{"t":[1]},{"t":2}],"x":1})", true, R"({"t":[1]},{"t":2})"},
        {R"({"bands":[]})", true, ""},
        {R"({"bands":[1,2)", false, ""},
        {R"({"bands":[})", true, ""},
        {R"({"bands":null,"more":[7]})", true, "7"},
        {R"({"bands":["]"],"x":1})", true, "\""},
        {R"({"bands":{"a":1}})", false, ""},
        {R"({"other":[1]})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto slice = JsonGetArraySlice(c.body, "bands");
        ASSERT_EQ(slice.has_value(), c.present);
        if (slice) {
            EXPECT_EQ(*slice, c.slice);
        }
    }
}

TEST(JsonEscape, ControlBytesQuotesAndPassThrough) {
    EXPECT_EQ(JsonEscape("a\n\"b\\c"), "a\\n\\\"b\\\\c");
    EXPECT_EQ(JsonEscape(std::string("\x01\x1F\b\f\r\t", 6)), "\\u0001\\u001f\\b\\f\\r\\t");
    // Building a one-byte std::string keeps the NUL that a C string literal would stop at.
    EXPECT_EQ(JsonEscape(std::string(1, '\0')), "\\u0000");
    // Slash, DEL and multi-byte UTF-8 are left as they are.
    EXPECT_EQ(JsonEscape("/\x7F\xE4\xB8\xAD"), "/\x7F\xE4\xB8\xAD");
}

}  // namespace
}  // namespace pelwark
