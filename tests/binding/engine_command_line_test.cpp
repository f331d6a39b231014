// The stand-in audio service's command line for its engine process: each argument must reach the
// engine as it was, under the rules by which the C runtime and CommandLineToArgvW split a line.
#include "command_line.h"

#include <gtest/gtest.h>

namespace pelwark::host {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(EngineCommandLine, EachArgumentIsQuotedOnlyAsFarAsTheParserNeeds) {
    const struct {
        const wchar_t* argument;
        const wchar_t* quoted;
    } cases[] = {
        {L"--endpoint", L"--endpoint"},
        {L"", L"\"\""},                                   // an empty argument still counts
        {L"C:\\engine\\", L"C:\\engine\\"},               // no quotes: backslashes are literal
        {L"a\\\\b", L"a\\\\b"},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"line\nbreak", L"\"line\nbreak\""},
        {L"C:\\Program Files\\x\\", L"\"C:\\Program Files\\x\\\\\""},  // trailing: doubled
        {L"C:\\a b\\\\", L"\"C:\\a b\\\\\\\\\""},
        {L"\\\\server\\share dir", L"\"\\\\server\\share dir\""},  // not before a quote: as is
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"\"", L"\"\\\"\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},                   // n before a quote: 2n + 1
        {L"a\\\\\"b c\\", L"\"a\\\\\\\\\\\"b c\\\\\""},
    };
    for (const auto& c : cases) {
        std::wstring line;
        AppendArgument(line, c.argument);
        EXPECT_EQ(Narrow(line), Narrow(c.quoted)) << "argument: " << Narrow(c.argument);
    }
}

TEST(EngineCommandLine, TheImageComesFirstAndEveryArgumentAfterASpace) {
    EXPECT_EQ(Narrow(BuildCommandLine(L"C:\\road\\engine\\audiodg.exe",
                                      {L"--log", L"C:\\road dir\\", L"", L"--stop-event", L"x"})),
              "C:\\road\\engine\\audiodg.exe --log \"C:\\road dir\\\\\" \"\" --stop-event x");
    EXPECT_EQ(Narrow(BuildCommandLine(L"C:\\Program Files\\audiodg.exe", {})),
              "\"C:\\Program Files\\audiodg.exe\"");
}

}  // namespace
}  // namespace pelwark::host
