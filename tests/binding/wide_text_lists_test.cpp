#include "wide_text_lists.h"

#include <gtest/gtest.h>

namespace pelwark {
namespace {

const char kRender[] = "{631D9145-CACF-44D7-861B-5D82ADD8C84F}";
const char kOther[] = "{9063CBD4-3561-449D-8011-E21BBB69B9DB}";

TEST(WideTextLists, NarrowingReplacesEveryUnitFromU0080) {
    EXPECT_EQ(WideToAscii(L"{A-b}\x7F"), "{A-b}\x7F");
    EXPECT_EQ(WideToAscii(std::wstring(L"a\x80\xE9\x4E2D" L"b")), "a???b");
    EXPECT_EQ(WideToAscii(std::wstring(L"x\0y", 3)), std::string("x\0y", 3));
    EXPECT_EQ(AsciiToWide("\x80\xFFz"), std::wstring(L"\x80\xFFz"));
    EXPECT_EQ(WideToAscii(AsciiToWide(kRender)), kRender);
}

TEST(WideTextLists, CaseFoldingTouchesOnlyAsciiLetters) {
    EXPECT_EQ(ToUpperCopy("az{09}-AZ\xE9"), "AZ{09}-AZ\xE9");
    EXPECT_EQ(ToUpperCopy(std::wstring_view(L"b\xE9")), L"B\xE9");
    EXPECT_TRUE(EqualsNoCase("{631d9145-cacf-44d7-861b-5d82add8c84f}", kRender));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
    EXPECT_FALSE(EqualsNoCase(std::wstring_view(L"\xE9"), std::wstring_view(L"\xC9")));
}

// The list operations the self-test exercises, on narrow lists.
TEST(WideTextLists, ChainOperationsKeepOrderAndIgnoreCase) {
    const TextList base{kOther};
    const TextList added = AddToListIfMissing(base, kRender);
    ASSERT_EQ(added, (TextList{kOther, kRender}));
    EXPECT_EQ(base, TextList{kOther});  // input unchanged
    EXPECT_TRUE(ListContainsNoCase(added, "{631d9145-cacf-44d7-861b-5d82add8c84f}"));
    EXPECT_EQ(AddToListIfMissing(added, "{631d9145-cacf-44d7-861b-5d82add8c84f}"), added);
    EXPECT_EQ(RemoveFromListNoCase(added, kRender), base);
    EXPECT_EQ(RemoveFromListNoCase(base, kRender), base);
}

TEST(WideTextLists, RemovalTakesEveryMatchAndKeepsTheRestInOrder) {
    const WideTextList chain{L"{631d9145-cacf-44d7-861b-5d82add8c84f}", L"B", L"\xFC", L"a",
                             L"{631D9145-CACF-44D7-861B-5D82ADD8C84F}", L"C"};
    EXPECT_EQ(RemoveFromListNoCase(chain, L"{631D9145-CACF-44D7-861B-5D82ADD8C84F}"),
              (WideTextList{L"B", L"\xFC", L"a", L"C"}));
    EXPECT_EQ(RemoveFromListNoCase(chain, L"A"),
              (WideTextList{chain[0], L"B", L"\xFC", chain[4], L"C"}));
    // Non-ASCII units are compared exactly: no false match through narrowing.
    EXPECT_FALSE(ListContainsNoCase(WideTextList{L"\xFC"}, L"?"));
    EXPECT_FALSE(ListContainsNoCase(WideTextList{}, L""));
}

}  // namespace
}  // namespace pelwark
