#include "registry_string_data.h"

#include <gtest/gtest.h>

#include <string>

namespace pelwark {
namespace {

using namespace std::string_literals;

TEST(RegistryStringData, SplitReportsWhetherRewritingKeepsEverything) {
    struct Case {
        const char* name;
        std::wstring units;  // as read, with the reader's two extra NULs
        WideTextList entries;
        bool intact;
    };
    const Case cases[] = {
        {"two entries", L"A\0B\0\0\0\0"s, {L"A", L"B"}, true},
        {"no final terminator", L"A\0B\0\0"s, {L"A", L"B"}, true},
        {"no terminator at all", L"AB"s, {L"AB"}, true},
        {"empty data", L"\0\0"s, {}, true},
        {"non-ASCII kept", L"\xFC\x4E2D\0\0\0"s, {L"\xFC\x4E2D"}, true},
        {"entry after an empty string", L"A\0\0B\0\0\0"s, {L"A"}, false},
        {"empty first string hides the rest", L"\0B\0\0\0"s, {}, false},
        {"stray unit after the end", L"A\0\0\x0041\0\0"s, {L"A"}, false},
    };
    for (const auto& c : cases) {
        WideTextList entries{L"stale"};
        EXPECT_EQ(SplitMultiString(c.units, entries), c.intact) << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

TEST(RegistryStringData, JoinWritesEachEntryAndOneMoreTerminator) {
    EXPECT_EQ(JoinMultiString({L"A", L"\xFC"}), L"A\0\xFC\0\0"s);
    EXPECT_EQ(JoinMultiString({}), L"\0"s);
    WideTextList back;
    EXPECT_TRUE(SplitMultiString(JoinMultiString({L"x", L"yz"}), back));
    EXPECT_EQ(back, (WideTextList{L"x", L"yz"}));
}

TEST(RegistryStringData, SingleStringIsTheTextBeforeTheFirstNul) {
    std::wstring text;
    EXPECT_TRUE(SplitSingleString(L"{A}\0\0\0"s, text));
    EXPECT_EQ(text, L"{A}");
    EXPECT_FALSE(SplitSingleString(L"{A}\0tail\0"s, text));
    EXPECT_EQ(text, L"{A}");
    EXPECT_TRUE(SplitSingleString(L"abc"s, text));
    EXPECT_EQ(text, L"abc");
}

}  // namespace
}  // namespace pelwark
